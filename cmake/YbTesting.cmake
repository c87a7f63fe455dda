# The tests sit beside what they test (<folder>/tests); what several folders share (the fixtures, the
# scripts that start servers, displays and small disks) stays in tests/.
find_package(Qt6 REQUIRED COMPONENTS Core Test)
set(YB_TEST_SUPPORT_DIR ${PROJECT_SOURCE_DIR}/tests)

add_library(yb_test_support INTERFACE
    ${YB_TEST_SUPPORT_DIR}/AnswerOf.h
    ${YB_TEST_SUPPORT_DIR}/CatalogueFixture.h
    ${YB_TEST_SUPPORT_DIR}/FaultServer.h
    ${YB_TEST_SUPPORT_DIR}/ModalDriver.h
    ${YB_TEST_SUPPORT_DIR}/PackageFixture.h
    ${YB_TEST_SUPPORT_DIR}/PictureFixture.h
    ${YB_TEST_SUPPORT_DIR}/ViewerFixture.h
)
target_include_directories(yb_test_support INTERFACE ${YB_TEST_SUPPORT_DIR})
target_link_libraries(yb_test_support INTERFACE Qt6::Test)

# yb_add_test(name [SOURCES file...] [LIBS library...] [EXECUTABLE program] [ENV var=value...]
#             [WRAPPER command...] [ARGS argument...] [DEPENDS target...])
# Builds the QtTest program `name` from SOURCES, linked to LIBS and the shared fixtures, and runs it
# offscreen. EXECUTABLE names the program when several tests run one (built from SOURCES by the first,
# only run by the others). A WRAPPER is a script that starts a server or a disk and then runs the rest
# of its command line; it exits with 77 when what it needs is missing here, and the test is skipped.
# DEPENDS: programs the test runs (through ENV) that must be built first.
function(yb_add_test name)
    cmake_parse_arguments(T "" "EXECUTABLE" "SOURCES;LIBS;ENV;WRAPPER;ARGS;DEPENDS" ${ARGN})
    if(NOT T_EXECUTABLE)
        set(T_EXECUTABLE ${name})
    endif()
    if(T_SOURCES)
        add_executable(${T_EXECUTABLE} ${T_SOURCES})
        set_target_properties(${T_EXECUTABLE} PROPERTIES AUTOMOC ON)
        target_link_libraries(${T_EXECUTABLE} PRIVATE yb_test_support ${T_LIBS})
    endif()
    if(T_DEPENDS)
        add_dependencies(${T_EXECUTABLE} ${T_DEPENDS})
    endif()
    add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${T_EXECUTABLE}> ${T_ARGS})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
    if(T_WRAPPER)
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
endfunction()
