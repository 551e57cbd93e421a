# Part of `cmake --install` (and of the package build): writes the manual
# pages and the systemd units with the paths of this install, then installs
# them and the logrotate snippet.  In the templates, @ORX_FULL_BINDIR@ and
# @ORX_FULL_DOCDIR@ stand for the folders of the program and of its
# documents, @ORX_UNITDIR@ for the folder of the units.
#
# Set before (cmake/install.cmake): ORX_SOURCE_DIR, ORX_WORK_DIR, ORX_BINDIR,
# ORX_MANDIR, ORX_DOCDIR (relative to the prefix, or absolute) and
# ORX_MANUAL_PAGES.

function(orx_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
orx_full_path(ORX_FULL_BINDIR "${ORX_BINDIR}")
orx_full_path(ORX_FULL_MANDIR "${ORX_MANDIR}")
orx_full_path(ORX_FULL_DOCDIR "${ORX_DOCDIR}")

# Into /usr (the package) the files go where Debian keeps them, the manual
# pages compressed; under any other prefix they stay below it (systemd reads
# units from /usr/local/lib/systemd/system too; logrotate reads only
# /etc/logrotate.d).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ORX_UNITDIR /lib/systemd/system)
  set(orx_logrotate_dir /etc/logrotate.d)
  set(orx_gzip_pages TRUE)
else()
  set(ORX_UNITDIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
  set(orx_logrotate_dir "${CMAKE_INSTALL_PREFIX}/etc/logrotate.d")
  set(orx_gzip_pages FALSE)
endif()

# Each install writes into a folder of its own, so that two at once (the
# tests install under several prefixes) never share a file.
string(MD5 orx_tag "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(orx_work "${ORX_WORK_DIR}/${orx_tag}")
file(REMOVE_RECURSE "${orx_work}")

foreach(orx_page IN LISTS ORX_MANUAL_PAGES)
  get_filename_component(orx_section "${orx_page}" LAST_EXT)
  string(SUBSTRING "${orx_section}" 1 -1 orx_section)
  set(orx_out "${orx_work}/${orx_page}")
  configure_file("${ORX_SOURCE_DIR}/man/${orx_page}" "${orx_out}" @ONLY)
  if(orx_gzip_pages)
    execute_process(COMMAND gzip -9n "${orx_out}" RESULT_VARIABLE orx_rc)
    if(NOT orx_rc EQUAL 0)
      message(FATAL_ERROR "gzip ${orx_out} failed: ${orx_rc}")
    endif()
    set(orx_out "${orx_out}.gz")
  endif()
  file(INSTALL DESTINATION "${ORX_FULL_MANDIR}/man${orx_section}" TYPE FILE FILES "${orx_out}")
endforeach()

configure_file("${ORX_SOURCE_DIR}/packaging/orx.service.in" "${orx_work}/orx.service" @ONLY)
file(INSTALL DESTINATION "${ORX_UNITDIR}" TYPE FILE
  FILES "${orx_work}/orx.service" "${ORX_SOURCE_DIR}/packaging/orx.timer")
file(INSTALL DESTINATION "${orx_logrotate_dir}" TYPE FILE RENAME orx
  FILES "${ORX_SOURCE_DIR}/packaging/orx.logrotate")
