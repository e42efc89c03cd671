# The test sources of the window-free units, one per unit. Each is built twice: for
# Wine by tests/unit/CMakeLists.txt (msvcrt, x87) and for the host by
# tests/host/project (clang, ASan, UBSan). Add a unit's source here once.
set(ZPC_UNIT_TEST_SOURCES
    test_config_format.cpp
    test_aspect.cpp
    test_fingerprint.cpp
    test_library_path.cpp
    test_mode_list.cpp
    test_pe_image.cpp
)
