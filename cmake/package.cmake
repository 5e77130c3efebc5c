# The files that go beside the programs in an install, and the Debian
# package that holds them all.
#
# A Debian package must carry its licence as usr/share/doc/<package>/copyright
# and its history as changelog.Debian.gz there, with every manual page and
# changelog compressed by gzip -9n (no name or time stamp, so that two builds
# of the same sources give the same bytes). A plain install gets the same
# files, which do no harm in /usr/local, and so does a build that embeds
# this project with TOKENSIFT_INSTALL on (CMakeLists.txt includes this file
# only then); the package itself is made only by the project's own build.

find_program(TOKENSIFT_GZIP gzip)
if(NOT TOKENSIFT_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual pages and the "
                      "changelog, and was not found (Debian: gzip).")
endif()
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
set(package_release 1)

# Writes `output`.gz from `input` at build time.
function(tokensift_gzip input output)
  add_custom_command(
    OUTPUT ${output}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${input} ${output}
    COMMAND ${TOKENSIFT_GZIP} -9nf ${output}
    DEPENDS ${input}
    VERBATIM)
endfunction()

set(compressed)
foreach(program IN ITEMS unique grille grille-trace grille-ticker)
  tokensift_gzip(${PROJECT_SOURCE_DIR}/man/${program}.1
               ${PROJECT_BINARY_DIR}/man/${program}.1)
  list(APPEND compressed ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The changelog is kept in the Debian format, and its latest entry must name
# the version being packaged, or the package would contradict itself.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog latest LIMIT_COUNT 1)
set(package_version ${PROJECT_VERSION}-${package_release})
if(NOT latest MATCHES "^${PROJECT_NAME} \\(${package_version}\\) ")
  message(FATAL_ERROR "packaging/changelog must open with an entry for "
                      "${PROJECT_NAME} ${package_version}; it opens with: ${latest}")
endif()
tokensift_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog
             ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
list(APPEND compressed ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${doc_dir})
add_custom_target(${PROJECT_NAME}_compressed_docs ALL DEPENDS ${compressed})

# The copyright file is LICENSE in Debian's machine-readable form: the
# notice becomes the Copyright field and the terms an indented License
# paragraph, in which a blank line is written as a lone full stop.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " terms " ${terms}")
set(contact "tokensift maintainers <maintainers@tokensift.org>")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${contact}

Files: *
Copyright: ${holder}
License: Expat
${terms}
")
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${doc_dir})

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# CPack runs this when it starts packaging. Without dpkg-shlibdeps it would
# write a package with no dependencies at all, and without file it stops
# with a message that names neither Debian package; installing and the demo
# need neither, so they are looked for only here.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/package_tools.cmake [=[
set(missing)
foreach(tool_and_package IN ITEMS dpkg:dpkg dpkg-shlibdeps:dpkg-dev file:file)
  string(REPLACE ":" ";" tool_and_package ${tool_and_package})
  list(GET tool_and_package 0 tool)
  list(GET tool_and_package 1 package)
  find_program(tool_path_${tool} ${tool})
  if(NOT tool_path_${tool})
    list(APPEND missing "${tool} (Debian: ${package})")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "The Debian package needs programs that were not found: "
                      "${missing}. On Debian: apt-get install dpkg-dev file")
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/package_tools.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The ${PROJECT_NAME} authors")
set(CPACK_PACKAGE_CONTACT "${contact}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "fast filters: repeated words in ranges, grille decoding")
set(CPACK_PACKAGE_DESCRIPTION
"Four small console filters that read whitespace-separated tokens from
standard input, test case after test case, and write plain text.

 * unique: for each range of positions in a word list, its words and
   whether any of them occurs twice;
 * grille: decodes text hidden under a square card with holes, laid over
   the text in four positions in turn;
 * grille-trace: reads puzzles as grille does and writes one marker line
   for each;
 * grille-ticker: writes marker lines until it is stopped.

Bad input ends a run with one line on standard error saying where and
why, and output that cannot be written is always an error.")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${package_release})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
