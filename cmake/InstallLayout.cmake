# Where an installed program finds its files; cmake/Packaging.cmake installs
# them there. Read before the program's folders, whose compile definitions
# carry these paths.
include(GNUInstallDirs)

# The program's folder (job, connection settings, history): empty keeps the
# executable's folder, as a build run from the repository wants; the Debian
# package's build names /var/lib/copias. `--pasta DIR` overrides both.
set(COPIAS_DATA_DIR "" CACHE PATH
  "Folder of the job, settings and history of the installed program (empty: the executable's folder)")

# The program's own data files (help file, translations): installed into
# COPIAS_SHARE_INSTALL_DIR under the prefix, and found by the program at
# COPIAS_SHARE_DIR (ProgramFolder::installedFile) unless the file lies beside
# the executable, as it does in the build folder.
set(COPIAS_SHARE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/copias)
set(COPIAS_SHARE_DIR ${CMAKE_INSTALL_PREFIX}/${COPIAS_SHARE_INSTALL_DIR})
