# Installing, and the Debian package (CPack).
#
# Layout (variables from cmake/InstallLayout.cmake):
#   ${CMAKE_INSTALL_BINDIR}          copias, copias-senha
#   COPIAS_SHARE_INSTALL_DIR         the program's data files: the help file and
#                                    any translation (.qm) go here, relative to
#                                    the prefix (share/copias); the program finds
#                                    them at COPIAS_SHARE_DIR, the same folder as
#                                    an absolute path, compiled into
#                                    ProgramFolder::installedFile
#   COPIAS_DATA_DIR                  the job, settings and history (cache option;
#                                    the package: /var/lib/copias, created by
#                                    postinst, removed by postrm purge)
#   ${CMAKE_INSTALL_MANDIR}/man1     man pages (man/)
#   ${CMAKE_INSTALL_DOCDIR}          copyright, changelog.Debian.gz, examples/
#   COPIAS_SYSTEMD_UNIT_DIR          systemd units, installed but not enabled
#
# The package is built from a build folder of its own, configured with
#   -DCMAKE_INSTALL_PREFIX=/usr -DCOPIAS_DATA_DIR=/var/lib/copias
# (scripts/check-package.sh does it); cpack refuses any other build folder,
# whose programs would look for their files elsewhere.

set(COPIAS_PACKAGE_MAINTAINER "Equipa do Copias <copias@veltrona.example>" CACHE STRING
  "Maintainer of the Debian package: a name and an e-mail address")

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(default_unit_dir /lib/systemd/system)
else()
  set(default_unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(COPIAS_SYSTEMD_UNIT_DIR ${default_unit_dir} CACHE PATH "Folder of the systemd units")

install(TARGETS copias copias-senha RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET helpTrevanto)
  install(FILES ${COPIAS_BIN_DIR}/helpTrevanto.chm DESTINATION ${COPIAS_SHARE_INSTALL_DIR})
endif()
# Our catalogue of Qt's texts goes where the help file goes: the program
# looks for it in the help file's folder.
if(TARGET qt_copias_translation)
  install(FILES ${COPIAS_BIN_DIR}/qt_copias_pt_PT.qm DESTINATION ${COPIAS_SHARE_INSTALL_DIR})
endif()

# Units and examples name the installed program and its folder.
set(COPIAS_BIN ${CMAKE_INSTALL_FULL_BINDIR})
if(COPIAS_DATA_DIR)
  set(COPIAS_FOLDER ${COPIAS_DATA_DIR})
else()
  set(COPIAS_FOLDER ${CMAKE_INSTALL_FULL_BINDIR})
endif()
set(COPIAS_EXAMPLES ${CMAKE_INSTALL_FULL_DOCDIR}/examples)
set(COPIAS_PACKAGE_VERSION ${PROJECT_VERSION}-1)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)
foreach(file copias.service copias-falha.service copias.cron LEIA-ME.txt copyright changelog.Debian)
  if(EXISTS ${packaging}/${file}.in)
    configure_file(${packaging}/${file}.in ${generated}/${file} @ONLY)
  else()
    configure_file(${packaging}/${file} ${generated}/${file} @ONLY)
  endif()
endforeach()

# Debian's changelog, compressed as Debian ships it (no name, no time stamp).
add_custom_command(
  OUTPUT ${generated}/changelog.Debian.gz
  COMMAND gzip -9n -c changelog.Debian > changelog.Debian.gz
  DEPENDS ${generated}/changelog.Debian
  WORKING_DIRECTORY ${generated}
  COMMENT "changelog.Debian.gz")
add_custom_target(debian_changelog ALL DEPENDS ${generated}/changelog.Debian.gz)

install(FILES
  ${generated}/copias.service
  ${packaging}/copias.timer
  ${generated}/copias-falha.service
  DESTINATION ${COPIAS_SYSTEMD_UNIT_DIR})
install(FILES ${generated}/copyright ${generated}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  ${generated}/copias.cron
  ${packaging}/copias.logrotate
  ${generated}/LEIA-ME.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME copias)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR "Veltrona - SISTEMAS DE INFORMAÇÃO, LDA")
set(CPACK_PACKAGE_CONTACT ${COPIAS_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${COPIAS_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "cópias de segurança de bases de dados SQL Server e de ficheiros")
# The long description, wrapped as Debian's control files want it.
set(CPACK_PACKAGE_DESCRIPTION [=[
O Copias faz numa só execução a cópia de segurança de um pequeno escritório:
pede ao SQL Server uma cópia completa (BACKUP DATABASE) de cada base de dados
da tarefa, comprime os ficheiros da tarefa num único arquivo ZIP, mostra cada
passo e guarda o historial das execuções.
.
Corre na sua janela ou sem ninguém (copias AUTO), a partir do cron ou do
temporizador do systemd que o pacote instala sem activar. A tarefa, a ligação
ao servidor e o historial ficam em /var/lib/copias, só acessível ao root.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # copias_<version>-1_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (Qt 6 widgets, QuaZip, unixODBC's
# libodbc2, chmlib, ...) are found by dpkg-shlibdeps; the FreeTDS driver is
# loaded by unixODBC at run time, so no linker sees it: it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tdsodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${packaging}/postinst;${packaging}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${generated}/CPackCheck.cmake)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND COPIAS_DATA_DIR STREQUAL "/var/lib/copias")
  file(WRITE ${generated}/CPackCheck.cmake "")
else()
  file(WRITE ${generated}/CPackCheck.cmake
    "message(FATAL_ERROR \"This build folder is not the package's: configure one with "
    "-DCMAKE_INSTALL_PREFIX=/usr -DCOPIAS_DATA_DIR=/var/lib/copias (scripts/check-package.sh)\")\n")
endif()
include(CPack)
