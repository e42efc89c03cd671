// Names that appear in the resources: the maker and the web site of the link.
// The host is under the reserved .example domain so the link can never lead a
// player to somebody else's site.
#pragma once

#define ZPC_PRODUCT_NAME    "Zelbrin Patch Config"
#define ZPC_COMPANY_NAME    "Zelbrin Patch Project"
#define ZPC_LINK_MARKUP     "<a href=""http://zelbrin.example/"">Visit zelbrin.example for Zelbrin info!</a>"

// The file version is the project version of the top CMakeLists.txt, which the build
// passes in; the product version stays 0.0.0.0.
#if !defined(ZPC_VERSION_MAJOR) || !defined(ZPC_VERSION_MINOR) || !defined(ZPC_VERSION_PATCH)
#error "ZPC_VERSION_MAJOR, _MINOR and _PATCH come from the build (CMakeLists.txt)"
#endif
#define ZPC_FILE_VERSION    ZPC_VERSION_MAJOR,ZPC_VERSION_MINOR,ZPC_VERSION_PATCH,0
#define ZPC_PRODUCT_VERSION 0,0,0,0
