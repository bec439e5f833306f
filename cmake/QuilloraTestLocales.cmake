# The users' locales for the test run. Their desktops run sk_SK.UTF-8 or cs_CZ.UTF-8, whose decimal
# mark is ",", and the program runs in the desktop's locale; the tests run there too. localedef
# compiles the two from the sources of the Debian package `locales` into <build>/locale, which
# LOCPATH points the runs to, so the machine needs neither installed locales nor any change.

find_program(QUILLORA_LOCALEDEF localedef REQUIRED)
set(QUILLORA_TEST_LOCPATH ${CMAKE_BINARY_DIR}/locale)
set(QUILLORA_TEST_LOCALES sk_SK cs_CZ)

set(made)
foreach(locale IN LISTS QUILLORA_TEST_LOCALES)
    set(folder ${QUILLORA_TEST_LOCPATH}/${locale}.UTF-8)
    add_custom_command(
        OUTPUT ${folder}/LC_NUMERIC
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLORA_TEST_LOCPATH}
        COMMAND ${QUILLORA_LOCALEDEF} -i ${locale} -f UTF-8 ${folder}
        COMMENT "Compiling the ${locale}.UTF-8 locale for the tests"
        VERBATIM)
    list(APPEND made ${folder}/LC_NUMERIC)
endforeach()
add_custom_target(quillora_test_locales ALL DEPENDS ${made})

# The environment of a test run under `locale` (sk_SK or cs_CZ), as ENVIRONMENT_MODIFICATION
# entries, so that a test's own ENVIRONMENT stays: the locale itself, where it lies, and
# QUILLORA_TEST_LOCALE, with which the test mains and the bridge harness refuse to run in any other.
function(quillora_locale_environment out locale)
    set(${out}
        "LC_ALL=set:${locale}.UTF-8;LANG=set:${locale}.UTF-8;LOCPATH=set:${QUILLORA_TEST_LOCPATH};QUILLORA_TEST_LOCALE=set:${locale}.UTF-8"
        PARENT_SCOPE)
endfunction()

# quillora_discover_tests_in_locales(target [LOCALES sk_SK ...] [FILTER pattern]
#                                    [PROPERTIES name value ...])
# Registers the GoogleTest tests of `target` once more under each locale (sk_SK when none is
# named), named <test>@<locale>; FILTER and PROPERTIES as gtest_discover_tests's TEST_FILTER and
# PROPERTIES. The target must link quillora_test_main, which sets the locale and checks it.
function(quillora_discover_tests_in_locales target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILTER" "LOCALES;PROPERTIES")
    if(NOT arg_LOCALES)
        set(arg_LOCALES sk_SK)
    endif()
    set(filter)
    if(arg_FILTER)
        set(filter TEST_FILTER ${arg_FILTER})
    endif()
    add_dependencies(${target} quillora_test_locales)
    foreach(locale IN LISTS arg_LOCALES)
        # gtest_discover_tests splits a property's list on its way to the tests (four variables
        # would become four values), so the environment is set by a file CTest reads after the
        # discovered tests, over their list.
        set(tests ${target}_TESTS_${locale})
        set(properties)
        if(arg_PROPERTIES)
            set(properties PROPERTIES ${arg_PROPERTIES})
        endif()
        gtest_discover_tests(${target} ${filter} TEST_SUFFIX "@${locale}" TEST_LIST ${tests}
            ${properties})
        quillora_locale_environment(environment ${locale})
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${tests}_environment.cmake)
        file(WRITE ${script} "if(${tests})\n"
            "    set_tests_properties(\${${tests}} PROPERTIES\n"
            "        ENVIRONMENT_MODIFICATION [==[${environment}]==])\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endforeach()
endfunction()
