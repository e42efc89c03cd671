// The built program file itself: its headers, imports and resources (the path comes as argument).
#include "res/resource.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <map>
#include <windows.h>
#include <winver.h>

// Checks a built 32-bit program file through tests that each load it afresh: some parse its raw
// bytes for headers and imports, the others map it as data and look at its resources. The path
// comes from the command line. Small parsers turn the manifest, the version block and the dialog
// template into plain lists, strings and trees, and the tests compare these with literal
// expectations. The parsers report failure by a return value, an error text or a flag, which a
// test asserts before it uses the result.
static const char* ExePath()
{
    // Without an argument this text is used as the path, so the messages of the failing loads say
    // what is missing.
    return __argc > 1 ? __argv[1] : "(no program path given)";
}

static std::string Hex(DWORD value)
{
    char text[16];
    // The longest result is "0xffffffff", ten characters and a zero byte, so 16 are enough.
    // _snprintf writes no zero byte when the text fills the buffer, hence the explicit one below.
    _snprintf(text, sizeof text, "0x%lx", (unsigned long)value);
    text[sizeof text - 1] = '\0';
    return text;
}

// UTF-16 text of a resource, as ASCII (other characters become '?').
static std::string Ascii(const WCHAR* text, size_t length)
{
    // The length counts UTF-16 units, not bytes, and the text needs no terminating zero. A
    // character outside the basic plane is two units and so becomes two question marks.
    std::string ascii;
    for (size_t i = 0; i < length; i++)
        ascii += text[i] < 0x80 ? (char)text[i] : '?';
    return ascii;
}

// ---- The PE headers and the import table ------------------------------------

// The program file as bytes, with the parts of its headers the tests look at.
struct PeFile {
    std::string bytes;
    // nt and sections point into bytes, so they hold only while bytes is neither changed nor
    // destroyed. A copy of the struct would still point into the string of the first one; the
    // tests therefore fill one local PeFile in place and pass it by pointer.
    const IMAGE_NT_HEADERS32* nt;
    const IMAGE_SECTION_HEADER* sections;

    // The file offset of a virtual address, or 0 when no section holds it.
    size_t Offset(DWORD rva) const
    {
        // A section's data lies at one place in memory and another in the file. With
        // VirtualAddress 0x2000 and PointerToRawData 0x600, address 0x2010 is 0x10 into the
        // section and gives offset 0x610. The range is measured by SizeOfRawData because memory
        // beyond that has no bytes in the file.
        for (int i = 0; i < nt->FileHeader.NumberOfSections; i++) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        // Offset 0 is where the DOS header starts, so it can stand for "not found". An absent data
        // directory has address 0, which lies before the sections, and ends up here as well.
        return 0;
    }
};

// Reads the whole file into pe, then finds the DOS header, the NT headers and the section table in
// that order, each located through the one before. On failure error is set, and nt and sections
// may be unset, so callers must stop there.
static bool LoadPeFile(const char* path, PeFile* pe, std::string* error)
{
    if (!ReadBytes(path, &pe->bytes)) {
        *error = std::string("cannot read ") + path;
        return false;
    }
    const std::string& b = pe->bytes;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)b.data();
    // The order of the conditions matters: the size is compared before e_magic and e_lfanew are
    // read, so a file shorter than a DOS header is rejected without its fields being touched.
    if (b.size() < sizeof *dos || dos->e_magic != IMAGE_DOS_SIGNATURE
        || (size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > b.size()) {
        *error = "no DOS header";
        return false;
    }
    pe->nt = (const IMAGE_NT_HEADERS32*)(b.data() + dos->e_lfanew);
    if (pe->nt->Signature != IMAGE_NT_SIGNATURE) {
        *error = "no PE signature";
        return false;
    }
    // The macro finds the table from the optional header's size as stored in the file header, not
    // from the size of the structure.
    pe->sections = IMAGE_FIRST_SECTION(pe->nt);
    return true;
}

TEST(ProgramFile, IsA32BitGuiProgramForWindowsXp)
{
    PeFile pe;
    std::string error;
    // This has to be an ASSERT: the lines below follow pe.nt, which is set only after the first
    // checks have passed.
    ASSERT_TRUE(LoadPeFile(ExePath(), &pe, &error)) << error;
    const IMAGE_FILE_HEADER& file = pe.nt->FileHeader;
    const IMAGE_OPTIONAL_HEADER32& optional = pe.nt->OptionalHeader;
    EXPECT_EQ(Hex(IMAGE_FILE_MACHINE_I386), Hex(file.Machine));
    EXPECT_TRUE(file.Characteristics & IMAGE_FILE_32BIT_MACHINE) << Hex(file.Characteristics);
    EXPECT_TRUE(file.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) << Hex(file.Characteristics);
    EXPECT_FALSE(file.Characteristics & IMAGE_FILE_DLL) << Hex(file.Characteristics);
    EXPECT_EQ(Hex(IMAGE_NT_OPTIONAL_HDR32_MAGIC), Hex(optional.Magic));
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, optional.Subsystem);
    // The two numbers are joined into one text so that a mismatch shows the whole version. Windows
    // refuses to start a program whose subsystem version is higher than its own, so a larger value
    // here would shut out Windows XP.
    EXPECT_EQ("5.1", std::to_string(optional.MajorSubsystemVersion) + "."
                         + std::to_string(optional.MinorSubsystemVersion));
}

TEST(ProgramFile, ImportsOnlySystemLibraries)
{
    PeFile pe;
    std::string error;
    ASSERT_TRUE(LoadPeFile(ExePath(), &pe, &error)) << error;
    const IMAGE_DATA_DIRECTORY& imports = pe.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    size_t offset = pe.Offset(imports.VirtualAddress);
    ASSERT_NE(0u, offset) << "no import table";

    std::vector<std::string> names;
    // The import table stores no count: it is an array of descriptors, one for each library, ended
    // by one whose fields are zero. The bounds check comes before each read, so a table without
    // that end fails the test instead of running on.
    for (;; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        ASSERT_LE(offset + sizeof(IMAGE_IMPORT_DESCRIPTOR), pe.bytes.size());
        const IMAGE_IMPORT_DESCRIPTOR* entry = (const IMAGE_IMPORT_DESCRIPTOR*)(pe.bytes.data() + offset);
        if (entry->Name == 0)
            break;
        size_t name = pe.Offset(entry->Name);
        ASSERT_NE(0u, name);
        // The library name is a zero-terminated string inside the file's bytes. It is put in
        // capitals because its case depends on the import library that was linked, while Windows
        // ignores case here.
        std::string upper = pe.bytes.c_str() + name;
        for (char& c : upper)
            c = (char)toupper((unsigned char)c);
        names.push_back(upper);
    }
    // The order in the table is the linker's choice, so it is removed before comparing. The
    // comparison is of whole lists: a library that is missing fails just like one too many.
    std::sort(names.begin(), names.end());
    // GDI32 may come and go with the code that draws; nothing else may. ADVAPI32 reads
    // Wine's overrides for the game from the registry.
    names.erase(std::remove(names.begin(), names.end(), "GDI32.DLL"), names.end());
    EXPECT_EQ((std::vector<std::string>{"ADVAPI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}), names);

    const IMAGE_DATA_DIRECTORY& delayed =
        pe.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    EXPECT_EQ(0u, delayed.VirtualAddress) << "the program loads libraries on first use";
}

// ---- Resources --------------------------------------------------------------

static std::string ResourceName(LPCSTR name)
{
    // A resource name is either a string or a number stored in the pointer itself, with the high
    // bits zero. The number must be recognised first, as reading it as a string would access an
    // invalid address. The number 1000 becomes "1000".
    return IS_INTRESOURCE(name) ? std::to_string((unsigned)(ULONG_PTR)name) : std::string(name);
}

static BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
{
    ((std::vector<std::string>*)names)->push_back(ResourceName(name));
    // TRUE asks for the next name; FALSE would end the enumeration after the first one, and the
    // tests for exact lists could no longer see extra resources.
    return TRUE;
}

static BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR types)
{
    ((std::vector<std::string>*)types)->push_back(ResourceName(type));
    return TRUE;
}

// The built program mapped as data for one test.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Mapped as a data file, the program is not run and its imports are not resolved, but the
        // resource functions accept the handle.
        module_ = LoadLibraryExA(ExePath(), NULL, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(module_ != NULL) << "cannot map " << ExePath() << ", error " << GetLastError();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an ASSERT in SetUp has failed, so module_ can still
        // be null here.
        if (module_)
            FreeLibrary(module_);
    }

    // The bytes of one resource; empty when there is none.
    std::string Resource(LPCSTR type, LPCSTR name) const
    {
        // FindResourceA takes the name before the type, the reverse of this method's own
        // parameters.
        HRSRC info = FindResourceA(module_, name, type);
        if (!info)
            return std::string();
        // The resource's memory belongs to the mapped module and is not freed separately. The
        // bytes are copied with their exact size, zero bytes included, so the returned string does
        // not depend on the module.
        const char* data = (const char*)LockResource(LoadResource(module_, info));
        return data ? std::string(data, SizeofResource(module_, info)) : std::string();
    }
    std::vector<std::string> Names(LPCSTR type) const
    {
        std::vector<std::string> names;
        EnumResourceNamesA(module_, type, CollectName, (LONG_PTR)&names);
        return names;
    }

    HMODULE module_ = NULL;
};

TEST_F(ResourceTest, HoldsOnlyTheDialogIconManifestAndVersion)
{
    std::vector<std::string> types;
    EnumResourceTypesA(module_, CollectType, (LONG_PTR)&types);
    // The numbers are sorted as text, so "24" comes before "3"; the expected list has to be
    // written in that order.
    std::sort(types.begin(), types.end());
    // RT_ICON 3, RT_DIALOG 5, RT_GROUP_ICON 14, RT_VERSION 16, RT_MANIFEST 24
    EXPECT_EQ((std::vector<std::string>{"14", "16", "24", "3", "5"}), types);
    EXPECT_EQ(std::vector<std::string>{"1000"}, Names(RT_DIALOG));
    EXPECT_EQ(std::vector<std::string>{"101"}, Names(RT_GROUP_ICON));
    // Only the number of images is checked, not their names: the icon test takes the image's
    // number from the group entry that refers to it.
    EXPECT_EQ(1u, Names(RT_ICON).size());
    EXPECT_EQ(std::vector<std::string>{"1"}, Names(RT_MANIFEST));
    EXPECT_EQ(std::vector<std::string>{"1"}, Names(RT_VERSION));
}

// ---- The manifest -----------------------------------------------------------

struct XmlElement {
    std::string path;  // the names of the element and its ancestors, joined by '/'
    std::map<std::string, std::string> attributes;
};

// The elements of an XML text in document order; false on a tag that does not
// close or an end tag that does not match, which Windows would refuse to load.
static bool ParseXml(const std::string& xml, std::vector<XmlElement>* elements, std::string* error)
{
    // The names of the elements that are open at this point, outermost first. A start tag pushes
    // its name and an end tag must match the last one. Text between tags is never looked at, since
    // the loop jumps from one '<' to the next.
    std::vector<std::string> open;
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string::npos) {
        if (xml.compare(at, 4, "<!--") == 0 || xml.compare(at, 2, "<?") == 0) {
            size_t end = xml.find(xml[at + 1] == '?' ? "?>" : "-->", at);
            if (end == std::string::npos) {
                *error = "unterminated declaration or comment";
                return false;
            }
            at = end;
            continue;
        }
        size_t end = at + 1;
        // A '>' inside a quoted value does not end the tag. quote holds the character that opened
        // the value, and only the same character closes it: in a="x'>y" the double quote opens,
        // the apostrophe changes nothing, the '>' is passed over, and the second double quote
        // closes.
        for (char quote = 0; end < xml.size() && (quote || xml[end] != '>'); end++) {
            if (xml[end] == '"' || xml[end] == '\'')
                quote = quote == xml[end] ? 0 : quote ? quote : xml[end];
        }
        if (end >= xml.size()) {
            *error = "unterminated tag at " + std::to_string(at);
            return false;
        }
        std::string tag = xml.substr(at + 1, end - at - 1);
        at = end;
        if (tag[0] == '/') {
            // The search starts behind the slash, and blanks after the name are allowed. Without a
            // blank the result is npos, and npos - 1 is still far longer than the tag, so substr
            // takes the rest.
            std::string name = tag.substr(1, tag.find_first_of(" \t\r\n", 1) - 1);
            if (open.empty() || open.back() != name) {
                *error = "end tag " + name + " does not match " + (open.empty() ? "" : open.back());
                return false;
            }
            open.pop_back();
            continue;
        }
        // An element written with a closing slash has no end tag. The slash is taken off so that
        // it does not become part of the name or of an attribute, and the name is not pushed on
        // open below.
        bool empty = tag.back() == '/';
        if (empty)
            tag.pop_back();
        size_t nameEnd = tag.find_first_of(" \t\r\n");
        XmlElement element;
        std::string name = tag.substr(0, nameEnd);
        for (const std::string& parent : open)
            element.path += parent + "/";
        element.path += name;
        // Each round takes one key and its quoted value and leaves p behind the closing quote. A
        // tag without attributes has nameEnd npos and skips the loop; blanks after the last value
        // end it at the break.
        for (size_t p = nameEnd; p != std::string::npos && p < tag.size();) {
            p = tag.find_first_not_of(" \t\r\n", p);
            if (p == std::string::npos)
                break;
            size_t equals = tag.find('=', p);
            size_t valueStart = equals == std::string::npos ? equals : tag.find_first_of("\"'", equals);
            if (valueStart == std::string::npos) {
                *error = "bad attribute in <" + tag + ">";
                return false;
            }
            size_t valueEnd = tag.find(tag[valueStart], valueStart + 1);
            std::string key = tag.substr(p, equals - p);
            // Removes blanks between the key and the equals sign, so that both ways of writing an
            // attribute give the same key.
            key.erase(key.find_last_not_of(" \t\r\n") + 1);
            element.attributes[key] = tag.substr(valueStart + 1, valueEnd - valueStart - 1);
            p = valueEnd == std::string::npos ? valueEnd : valueEnd + 1;
        }
        elements->push_back(element);
        if (!empty)
            open.push_back(name);
    }
    if (!open.empty()) {
        *error = "element " + open.back() + " is not closed";
        return false;
    }
    return true;
}

TEST_F(ResourceTest, ManifestAsksForCommonControls6AndNothingElse)
{
    std::string xml = Resource(RT_MANIFEST, MAKEINTRESOURCEA(1));
    ASSERT_FALSE(xml.empty()) << "no manifest";
    std::vector<XmlElement> elements;
    std::string error;
    ASSERT_TRUE(ParseXml(xml, &elements, &error)) << error << "\n" << xml;

    // Nothing but the execution level and the one dependency: in particular no
    // DPI awareness and no operating-system compatibility entry.
    std::vector<std::string> paths;
    for (const XmlElement& element : elements)
        paths.push_back(element.path);
    const std::vector<std::string> expected = {
        "assembly",
        "assembly/trustInfo",
        "assembly/trustInfo/security",
        "assembly/trustInfo/security/requestedPrivileges",
        "assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel",
        "assembly/dependency",
        "assembly/dependency/dependentAssembly",
        "assembly/dependency/dependentAssembly/assemblyIdentity",
    };
    // This must be an ASSERT, because the checks below pick elements by position: 0 is assembly, 4
    // requestedExecutionLevel and 7 assemblyIdentity. A new manifest element changes these
    // numbers.
    ASSERT_EQ(expected, paths);

    // Looking up a missing attribute with [] yields an empty string, so it fails the comparison
    // like a wrong value would. It also inserts the key, which is why the maps are not const.
    EXPECT_EQ("urn:schemas-microsoft-com:asm.v1", elements[0].attributes["xmlns"]);
    EXPECT_EQ("1.0", elements[0].attributes["manifestVersion"]);
    std::map<std::string, std::string>& level = elements[4].attributes;
    EXPECT_EQ("asInvoker", level["level"]);
    EXPECT_EQ("false", level["uiAccess"]);
    std::map<std::string, std::string>& identity = elements[7].attributes;
    EXPECT_EQ("win32", identity["type"]);
    EXPECT_EQ("Microsoft.Windows.Common-Controls", identity["name"]);
    EXPECT_EQ("6.0.0.0", identity["version"]);
    EXPECT_EQ("6595b64144ccf1df", identity["publicKeyToken"]);
}

// ---- The version block ------------------------------------------------------

// One node of a VS_VERSIONINFO tree: wLength, wValueLength, wType, key, value, children.
struct VersionNode {
    std::string key;
    // 1 marks a text value, whose length is counted in UTF-16 units; otherwise the value is binary
    // and counted in bytes.
    WORD type;
    std::string value;  // the raw bytes; for text nodes the UTF-16 text without its zero
    std::vector<VersionNode> children;
};

static size_t Align4(size_t offset)
{
    // Rounds up to the next multiple of four and leaves multiples alone: 38 becomes 40, and 40
    // stays 40. The version block and the dialog template both align their parts from their own
    // start, so offsets from the start of the data are what must be passed.
    return (offset + 3) & ~(size_t)3;
}

// Reads the node at offset and, by calling itself, all nodes inside it. The root starts at 0 and
// its children follow its value. If a child fails, the whole parse fails with that child's error.
static bool ParseVersionNode(const std::string& data, size_t offset, VersionNode* node, std::string* error)
{
    if (offset + 6 > data.size()) {
        *error = "node header past the end at " + std::to_string(offset);
        return false;
    }
    const WORD* header = (const WORD*)(data.data() + offset);
    size_t end = offset + header[0];
    size_t valueLength = header[1];
    node->type = header[2];
    // A node includes its own six header bytes, so a smaller length is wrong. Rejecting it also
    // keeps the loop over the children moving, because that loop advances by each child's length.
    if (end > data.size() || header[0] < 6) {
        *error = "node length " + std::to_string(header[0]) + " at " + std::to_string(offset);
        return false;
    }
    const WCHAR* key = (const WCHAR*)(data.data() + offset + 6);
    size_t keyLength = 0;
    while (offset + 6 + 2 * keyLength + 2 <= end && key[keyLength])
        keyLength++;
    node->key = Ascii(key, keyLength);
    // The value starts after the header, the key and the key's zero, rounded up. For
    // VS_VERSION_INFO, 15 characters, that is 6 + 30 + 2 = 38, so the value is at 40; its 52 bytes
    // end at 92, where the first child begins.
    size_t at = Align4(offset + 6 + 2 * keyLength + 2);
    size_t valueBytes = node->type == 1 ? 2 * valueLength : valueLength;
    if (at + valueBytes > end) {
        *error = "value of " + node->key + " runs past its node";
        return false;
    }
    node->value = data.substr(at, valueBytes);
    if (node->type == 1) {  // text: drop the zero and what follows it
        size_t chars = 0;
        const WCHAR* text = (const WCHAR*)node->value.data();
        while (chars < valueLength && text[chars])
            chars++;
        node->value.resize(2 * chars);
    }
    // A node's length leaves out the padding after it, so the position is aligned again before
    // each child. A node without children has its end at or before the aligned position and skips
    // the loop.
    for (at = Align4(at + valueBytes); at < end; at = Align4(at)) {
        VersionNode child;
        if (!ParseVersionNode(data, at, &child, error))
            return false;
        at += ((const WORD*)(data.data() + at))[0];
        node->children.push_back(child);
    }
    return true;
}

static std::vector<std::string> ChildKeys(const VersionNode& node)
{
    std::vector<std::string> keys;
    for (const VersionNode& child : node.children)
        keys.push_back(child.key);
    // Sorting makes the comparison independent of the order in the block. Duplicate keys stay in
    // the list and so make it differ from the expected one.
    std::sort(keys.begin(), keys.end());
    return keys;
}

static const VersionNode* Child(const VersionNode& node, const char* key)
{
    for (const VersionNode& child : node.children) {
        // The first child with exactly this key is returned, case included. The pointer leads into
        // node's own vector and is valid only as long as that vector is unchanged.
        if (child.key == key)
            return &child;
    }
    return NULL;
}

static std::string TextOf(const VersionNode& node)
{
    return Ascii((const WCHAR*)node.value.data(), node.value.size() / 2);
}

TEST_F(ResourceTest, VersionBlockHoldsVersionsAndTwoStrings)
{
    std::string data = Resource(RT_VERSION, MAKEINTRESOURCEA(1));
    ASSERT_FALSE(data.empty()) << "no version block";
    VersionNode root;
    std::string error;
    ASSERT_TRUE(ParseVersionNode(data, 0, &root, &error)) << error;
    EXPECT_EQ("VS_VERSION_INFO", root.key);
    // The size must be right before the value is read as a VS_FIXEDFILEINFO below.
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), root.value.size());
    const VS_FIXEDFILEINFO* fixed = (const VS_FIXEDFILEINFO*)root.value.data();
    EXPECT_EQ(Hex(VS_FFI_SIGNATURE), Hex(fixed->dwSignature));
    EXPECT_EQ("7.0.0.0", std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS))
                             + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "."
                             + std::to_string(LOWORD(fixed->dwFileVersionLS)));
    EXPECT_EQ(Hex(0), Hex(fixed->dwProductVersionMS));
    EXPECT_EQ(Hex(0), Hex(fixed->dwProductVersionLS));
    EXPECT_EQ(Hex(VFT_APP), Hex(fixed->dwFileType));
    // Only the flags named in the mask are valid; the others are ignored by definition and must
    // not fail the test.
    EXPECT_EQ(Hex(0), Hex(fixed->dwFileFlags & fixed->dwFileFlagsMask)) << "debug, pre-release or patched flag";

    EXPECT_EQ((std::vector<std::string>{"StringFileInfo", "VarFileInfo"}), ChildKeys(root));
    const VersionNode* strings = Child(root, "StringFileInfo");
    ASSERT_TRUE(strings != NULL);
    // This also guarantees that there is exactly one child, which the next line takes by index.
    ASSERT_EQ(std::vector<std::string>{"040004b0"}, ChildKeys(*strings));
    const VersionNode& table = strings->children[0];
    EXPECT_EQ((std::vector<std::string>{"CompanyName", "FileDescription"}), ChildKeys(table));
    const VersionNode* description = Child(table, "FileDescription");
    const VersionNode* company = Child(table, "CompanyName");
    ASSERT_TRUE(description != NULL && company != NULL);
    EXPECT_EQ(1, description->type);
    EXPECT_EQ("Zelbrin Patch Config", TextOf(*description));
    EXPECT_FALSE(TextOf(*company).empty()) << "the maker's name is empty";

    const VersionNode* variables = Child(root, "VarFileInfo");
    ASSERT_TRUE(variables != NULL);
    ASSERT_EQ(std::vector<std::string>{"Translation"}, ChildKeys(*variables));
    const std::string& translation = variables->children[0].value;
    ASSERT_EQ(4u, translation.size());
    const WORD* pair = (const WORD*)translation.data();
    EXPECT_EQ(Hex(0x0400), Hex(pair[0]));
    // In hexadecimal 1200 is 04b0. Together with the 0400 before it, this forms the string table's
    // key, 040004b0, by which the system functions find the strings.
    EXPECT_EQ(1200, pair[1]);
}

// The same facts as the system's version functions see them.
TEST_F(ResourceTest, VersionFunctionsReadTheDescription)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(ExePath(), &ignored);
    ASSERT_NE(0u, size) << "error " << GetLastError();
    // VerQueryValueA copies nothing: the pointers it returns lead into this buffer, so it must
    // live until the last check.
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(ExePath(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", (void**)&fixed, &length));
    EXPECT_EQ(Hex(0x00070000), Hex(fixed->dwFileVersionMS));
    EXPECT_EQ(Hex(0), Hex(fixed->dwFileVersionLS));

    WORD* translation = NULL;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", (void**)&translation, &length));
    ASSERT_EQ(4u, length);
    char query[64];
    // The table's name is built from the translation pair, each number as four hexadecimal digits:
    // 0x0400 and 0x04b0 give 040004b0. If the pair and the table's key disagreed, the query below
    // would fail although both exist.
    _snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileDescription", translation[0], translation[1]);
    query[sizeof query - 1] = '\0';
    const char* description = NULL;
    ASSERT_TRUE(VerQueryValueA(block.data(), query, (void**)&description, &length)) << query;
    EXPECT_STREQ("Zelbrin Patch Config", description);
}

// ---- The icon ---------------------------------------------------------------

#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved, type, count;
};
// The stored entry is 14 bytes long. With the default packing the compiler would add two bytes at
// the end to align the DWORD, and the size check in the icon test would no longer match the
// resource.
struct IconGroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(ResourceTest, IconIsOne32x32SixteenColourImageOnTransparentGround)
{
    std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(IDI_MAIN));
    // One header of 6 bytes and one entry of 14 make 20 bytes, so a second image would already
    // show in the size.
    ASSERT_EQ(sizeof(IconGroupHeader) + sizeof(IconGroupEntry), group.size()) << "not one image";
    const IconGroupHeader* header = (const IconGroupHeader*)group.data();
    const IconGroupEntry* entry = (const IconGroupEntry*)(header + 1);
    EXPECT_EQ(0, header->reserved);
    EXPECT_EQ(1, header->type);
    ASSERT_EQ(1, header->count);
    EXPECT_EQ(32, entry->width);
    EXPECT_EQ(32, entry->height);
    EXPECT_EQ(16, entry->colors);
    EXPECT_EQ(1, entry->planes);
    EXPECT_EQ(4, entry->bitCount);

    std::string image = Resource(RT_ICON, MAKEINTRESOURCEA(entry->id));
    EXPECT_EQ(entry->bytes, image.size());
    // A row of 32 pixels takes 16 bytes at four bits each and 4 bytes in the one-bit mask. Both
    // are multiples of four, so rows have no padding. With the 40-byte header the image has 40 +
    // 64 + 512 + 128 = 744 bytes.
    const size_t palette = 16 * sizeof(RGBQUAD), colours = 32 * 16, mask = 32 * 4;
    ASSERT_EQ(sizeof(BITMAPINFOHEADER) + palette + colours + mask, image.size());
    const BITMAPINFOHEADER* info = (const BITMAPINFOHEADER*)image.data();
    EXPECT_EQ(sizeof(BITMAPINFOHEADER), info->biSize);
    EXPECT_EQ(32, info->biWidth);
    EXPECT_EQ(64, info->biHeight) << "colour and mask rows";
    EXPECT_EQ(4, info->biBitCount);
    EXPECT_EQ(Hex(BI_RGB), Hex(info->biCompression));

    const RGBQUAD* colour = (const RGBQUAD*)(info + 1);
    const BYTE* pixels = (const BYTE*)(colour + 16);
    const BYTE* andMask = pixels + colours;
    // Rows run bottom-up; a set mask bit is a transparent pixel.
    auto transparent = [&](int x, int y) { return (andMask[(31 - y) * 4 + x / 8] >> (7 - x % 8)) & 1; };
    // Two pixels share a byte, the left one in the high half. Pixel 5,0 is in the last stored row:
    // byte 31 * 16 + 2 = 498, and as 5 is odd, its low four bits are the palette index.
    auto index = [&](int x, int y) { return (pixels[(31 - y) * 16 + x / 2] >> (x % 2 ? 0 : 4)) & 15; };
    int clear = 0;
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            if (!transparent(x, y))
                continue;
            clear++;
            // Under the mask the colour is XORed onto the screen: it must be black.
            const RGBQUAD& c = colour[index(x, y)];
            EXPECT_TRUE(c.rgbRed == 0 && c.rgbGreen == 0 && c.rgbBlue == 0)
                << "transparent pixel " << x << "," << y << " would change the screen";
        }
    }
    EXPECT_GT(clear, 0) << "no transparent area";
    // The limit is 512 of the 1024 pixels. Together with the check above it catches a mask that is
    // empty, full or inverted.
    EXPECT_LT(clear, 32 * 32 / 2) << "the plaster covers less than half of the icon";
    // Rounded corners on a transparent ground, a solid middle.
    EXPECT_TRUE(transparent(0, 0) && transparent(31, 0) && transparent(0, 31) && transparent(31, 31));
    EXPECT_FALSE(transparent(16, 16));
}

// ---- The dialog template ----------------------------------------------------

// Reads the DLGTEMPLATEEX layout: words, double words, and "sz_Or_Ord" fields
// (0 for none, 0xFFFF and a number, or a zero-terminated UTF-16 string).
struct TemplateReader {
    // A reference, not a copy: the string must outlive the reader.
    const std::string& data;
    size_t at;
    // Once a read goes past the end this turns false and stays so, while further reads may go on
    // and return 0. Callers can therefore read a whole group of fields and check ok once
    // afterwards.
    bool ok;

    WORD Word()
    {
        if (at + 2 > data.size()) {
            ok = false;
            return 0;
        }
        WORD value = *(const WORD*)(data.data() + at);
        at += 2;
        return value;
    }
    DWORD Dword()
    {
        WORD low = Word();
        // The low word is stored first and has to be read in a statement of its own: with two
        // calls of Word in one expression, their order would not be certain.
        return MAKELONG(low, Word());
    }
    std::string StringOrNumber()
    {
        WORD first = Word();
        // A number is returned with a '#' in front, so that it cannot be mixed up with ordinary
        // text: 0xFFFF followed by 0x80 gives "#128", which ClassName turns into "button". A first
        // word of 0 gives an empty string.
        if (first == 0xFFFF)
            return "#" + std::to_string(Word());
        std::string text;
        for (WORD c = first; ok && c != 0; c = Word())
            text += c < 0x80 ? (char)c : '?';
        return text;
    }
    void AlignDword() { at = Align4(at); }
};

// Ordinal classes by name; named classes in lower case, since the window manager
// compares class names without case (windres writes them in capitals).
static std::string ClassName(const std::string& name)
{
    // The position in the array is the ordinal minus 0x80, so the order must stay: "#128" is the
    // first entry and "#133" the last. Other ordinals keep their '#' form and match none of the
    // expected names.
    static const char* const kAtoms[] = { "button", "edit", "static", "listbox", "scrollbar", "combobox" };
    if (name.size() > 1 && name[0] == '#') {
        int atom = atoi(name.c_str() + 1);
        if (atom >= 0x80 && atom <= 0x85)
            return kAtoms[atom - 0x80];
    }
    std::string lower = name;
    for (char& c : lower)
        c = (char)tolower((unsigned char)c);
    return lower;
}

static std::string Describe(const char* kind, int id, const std::string& text, int x, int y, int cx, int cy,
                            DWORD style, DWORD exStyle)
{
    // All properties of a control go into one string, so a single comparison covers them and a
    // failure prints the expected and the actual control side by side.
    return std::string(kind) + " " + std::to_string(id) + " \"" + text + "\" " + std::to_string(x) + ","
           + std::to_string(y) + "," + std::to_string(cx) + "," + std::to_string(cy) + " style " + Hex(style)
           + " exstyle " + Hex(exStyle);
}

TEST_F(ResourceTest, DialogTemplateIsTheMainDialog)
{
    std::string data = Resource(RT_DIALOG, MAKEINTRESOURCEA(IDD_MAIN));
    ASSERT_FALSE(data.empty()) << "no dialog " << IDD_MAIN;
    TemplateReader in = { data, 0, true };
    EXPECT_EQ(1, in.Word()) << "dlgVer";
    ASSERT_EQ(0xFFFF, in.Word()) << "not an extended template";
    in.Dword();  // help context
    DWORD exStyle = in.Dword();
    DWORD style = in.Dword();
    WORD count = in.Word();
    // Coordinates are signed 16-bit values. Variables in one declaration are initialised from left
    // to right, so the four reads follow the order in the template.
    short x = (short)in.Word(), y = (short)in.Word(), cx = (short)in.Word(), cy = (short)in.Word();
    std::string menu = in.StringOrNumber();
    std::string windowClass = in.StringOrNumber();
    std::string caption = in.StringOrNumber();
    EXPECT_EQ(Hex(0x80CA20C0), Hex(style));
    EXPECT_EQ(Hex(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CONTEXTHELP | DS_MODALFRAME | DS_SETFONT),
              Hex(style));
    EXPECT_EQ(Hex(0), Hex(exStyle));
    EXPECT_EQ("200,100,232,209", std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(cx) + ","
                                     + std::to_string(cy));
    EXPECT_EQ("", menu);
    EXPECT_EQ("", windowClass);
    EXPECT_EQ("Zelbrin Patch Config", caption);
    // The font fields exist only in a template with DS_SETFONT. Without that style the controls
    // would follow at once, and everything read from here on would be shifted.
    WORD points = in.Word(), weight = in.Word();
    WORD italicAndCharset = in.Word();
    // Italic flag and character set are single bytes next to each other. Read as one little-endian
    // word, the first of them is the low byte.
    BYTE italic = LOBYTE(italicAndCharset), charset = HIBYTE(italicAndCharset);
    std::string face = in.StringOrNumber();
    EXPECT_EQ("10 400 0 0 Comic Sans MS", std::to_string(points) + " " + std::to_string(weight) + " "
                                              + std::to_string(italic) + " " + std::to_string(charset) + " " + face);
    ASSERT_TRUE(in.ok) << "template ends inside its header";

    const DWORD base = WS_CHILD | WS_VISIBLE;
    const DWORD check = base | BS_AUTOCHECKBOX | WS_TABSTOP;
    const DWORD label = base | SS_LEFT | WS_GROUP;
    const DWORD number = base | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    const DWORD list = base | WS_BORDER | WS_VSCROLL | LBS_NOSEL | LBS_DISABLENOSCROLL | LBS_NOINTEGRALHEIGHT
                       | LBS_NOTIFY;
    // The link's text is checked on its own below.
    const std::vector<std::string> expected = {
        Describe("listbox", IDC_STATUS, "", 6, 6, 220, 26, list, 0),
        Describe("button", -1, "", 6, 34, 220, 127, base | BS_GROUPBOX, 0),
        Describe("button", IDC_SETRES, "Set resolution:", 13, 45, 55, 10, check, 0),
        Describe("combobox", IDC_RESLIST, "", 72, 44, 120, 120, base | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0),
        Describe("button", IDC_NATIVEFS, "Use native resolution in fullscreen mode", 72, 60, 133, 10, check, 0),
        Describe("button", IDC_AUTOFOV, "Auto-adjust FOV", 13, 75, 62, 10, check, 0),
        Describe("static", -1, "Maximum FPS:", 117, 76, 47, 8, label, 0),
        Describe("edit", IDC_MAXFPS, "", 167, 74, 22, 12, number, 0),
        Describe("button", IDC_SHOWGUN, "Show gun with any FOV", 13, 90, 83, 10, check, 0),
        Describe("static", -1, "Console width:", 117, 91, 47, 8, label, 0),
        Describe("edit", IDC_CONSOLEWIDTH, "", 167, 89, 22, 12, number, 0),
        Describe("button", IDC_CONSOLENOBACK, "Remove console image", 13, 105, 77, 10, check, 0),
        Describe("static", -1, "Console overlay:", 117, 106, 52, 8, label, 0),
        Describe("edit", IDC_CONSOLEOVERLAY, "", 172, 104, 22, 12, number, 0),
        Describe("button", IDC_MENUDARKEN, "Dark menu background", 13, 120, 80, 10, check, 0),
        Describe("static", -1, "Chat lines:", 117, 121, 35, 8, label, 0),
        Describe("edit", IDC_CHATLINES, "", 155, 119, 22, 12, number, 0),
        Describe("button", IDC_DLMAIN, "Download maps to main", 13, 135, 81, 10, check, 0),
        Describe("static", -1, "Download speed limit:", 117, 136, 69, 8, label, 0),
        Describe("edit", IDC_DLRATE, "", 189, 134, 22, 12, number, 0),
        Describe("static", -1,
                 "See the in-game menus for a built-in server browser, anti-aliasing, anisotropic filtering, "
                 "vertical sync, hud size, screenshot format, crosshair options, and more.",
                 6, 166, 162, 24, label, 0),
        Describe("static", -1, "hover over an option for a description of it", 92, 151, 133, 8, label, 0),
        Describe("button", IDC_ENABLE, "Enable patch", 177, 175, 51, 10, check, 0),
        Describe("button", IDC_APPLY, "Apply", 176, 189, 50, 14, base | BS_PUSHBUTTON | WS_TABSTOP, 0),
        Describe("syslink", IDC_LINK, "(link)", 6, 195, 124, 10, base, 0),
    };
    // The loop below indexes expected by the template's own count, so the two numbers must agree
    // before it starts.
    ASSERT_EQ(expected.size(), count) << "controls in the template";

    std::string link;
    for (size_t i = 0; i < count; i++) {
        // Each control starts on a multiple of four, but the strings and extra data before it can
        // end anywhere.
        in.AlignDword();
        in.Dword();  // help context
        DWORD itemExStyle = in.Dword();
        DWORD itemStyle = in.Dword();
        short ix = (short)in.Word(), iy = (short)in.Word(), icx = (short)in.Word(), icy = (short)in.Word();
        // The identifier is a full double word here. The cast turns 0xFFFFFFFF into the -1 that
        // the list uses for labels and the group box.
        int id = (int)in.Dword();
        std::string kind = ClassName(in.StringOrNumber());
        std::string text = in.StringOrNumber();
        // The number of bytes of creation data after the control. They are skipped unread; the
        // next control starts behind them.
        WORD extra = in.Word();
        in.at += extra;
        ASSERT_TRUE(in.ok) << "template ends inside control " << i + 1;
        if (kind == "syslink") {
            link = text;
            text = "(link)";
        }
        EXPECT_EQ(expected[i], Describe(kind.c_str(), id, text, ix, iy, icx, icy, itemStyle, itemExStyle))
            << "control " << i + 1;
    }
    // Both sides are rounded up, so up to three bytes of padding at the end are accepted, while a
    // further control or other data is not.
    EXPECT_EQ(Align4(data.size()), Align4(in.at)) << "bytes after the last control";

    // One anchor whose http URL names the host that the visible text names.
    static const char kOpen[] = "<a href=\"http://";
    ASSERT_EQ(0u, link.find(kOpen)) << link;
    // sizeof counts the zero byte of a literal, hence the - 1 here and below. The search starts
    // behind the opening text, so it finds the quote that closes the URL and not the one that
    // opens it.
    size_t quote = link.find('"', sizeof kOpen - 1);
    ASSERT_NE(std::string::npos, quote) << link;
    std::string url = link.substr(sizeof "<a href=\"" - 1, quote - (sizeof "<a href=\"" - 1));
    std::string host = url.substr(sizeof "http://" - 1);
    // The host ends at the first slash. Without one, find returns npos and the whole rest is the
    // host.
    host = host.substr(0, host.find('/'));
    EXPECT_FALSE(host.empty()) << link;
    // The whole text is rebuilt from the URL and its host, so the comparison fails if the visible
    // name differs from the real target or if anything follows the anchor.
    EXPECT_EQ("<a href=\"" + url + "\">Visit " + host + " for Zelbrin info!</a>", link);
}
