// Names that appear in the resources: the maker and the web site of the link.
// The host is under the reserved .example domain so the link can never lead a
// player to somebody else's site.
#pragma once

#define ZPC_PRODUCT_NAME    "Zelbrin Patch Config"
#define ZPC_COMPANY_NAME    "Zelbrin Patch Project"
#define ZPC_LINK_MARKUP     "<a href=""http://zelbrin.example/"">Visit zelbrin.example for Zelbrin info!</a>"

#define ZPC_FILE_VERSION    7,0,0,0
#define ZPC_PRODUCT_VERSION 0,0,0,0
