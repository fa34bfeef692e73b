# Installing and packaging on Linux. The program keeps its job, settings and
# history files beside itself, so everything goes into one folder of its own:
# /opt/copias unless CMAKE_INSTALL_PREFIX says otherwise. CMake's own default,
# /usr/local, splits a program into bin/ and share/ and is no place for its
# history files; a build folder configured before this rule still carries it.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(CMAKE_INSTALL_PREFIX /opt/copias CACHE PATH "Folder of the installed program" FORCE)
endif()

install(TARGETS copias copias-senha RUNTIME DESTINATION .)
if(TARGET helpTrevanto)
  install(FILES ${COPIAS_BIN_DIR}/helpTrevanto.chm DESTINATION .)
endif()
# Our catalogue of Qt's texts goes where the help file goes: the program
# looks for it in the help file's folder.
if(TARGET qt_copias_translation)
  install(FILES ${COPIAS_BIN_DIR}/qt_copias_pt_PT.qm DESTINATION .)
endif()
# Scheduling examples, installed but not enabled.
install(FILES
  ${PROJECT_SOURCE_DIR}/packaging/copias.service
  ${PROJECT_SOURCE_DIR}/packaging/copias.timer
  ${PROJECT_SOURCE_DIR}/packaging/copias.cron
  ${PROJECT_SOURCE_DIR}/packaging/LEIA-ME.txt
  DESTINATION exemplos)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME copias)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Veltrona - SISTEMAS DE INFORMAÇÃO, LDA")
set(CPACK_PACKAGE_CONTACT "Veltrona - SISTEMAS DE INFORMAÇÃO, LDA")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Cópias de segurança de bases de dados SQL Server e de ficheiros para ZIP")
set(CPACK_PACKAGE_DESCRIPTION
  "O Copias faz uma cópia de segurança completa das bases de dados SQL Server que o ficheiro da tarefa indica, comprime os ficheiros da tarefa num único arquivo ZIP, mostra cada passo e guarda o historial das execuções. Corre na sua janela ou sem ninguém (copias AUTO), a partir do cron ou de um temporizador do systemd. Fica instalado em /opt/copias, junto dos ficheiros da tarefa e do historial.")
# The package always installs in /opt/copias, whatever the local prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/copias)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # copias_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (Qt 6 widgets, QuaZip, unixODBC's
# libodbc2, chmlib, ...) are found by dpkg-shlibdeps; the FreeTDS driver is
# loaded by unixODBC at run time, so no linker sees it: it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tdsodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
