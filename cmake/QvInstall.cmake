# The install step: `cmake --install build --prefix PREFIX` puts the
# deliverables where a user's machine takes them (docs/build-and-tests.md,
# "Install"):
#   PREFIX/lib/qvr/          every shared library, the Node-API modules and the
#                            programs (each finds the libraries beside itself:
#                            RUNPATH $ORIGIN)
#   PREFIX/bin/              links to the programs a person runs
#   PREFIX/etc/xdg/autostart/qvr800msg.desktop   the messenger at log-in
#   PREFIX/share/qvr/driver-package/             the folder DrvSetup installs from
#   PREFIX/share/doc/qvr/    the README and the page of codes
# Called once every folder has made its targets.
function(qv_install_rules)
  set(lib lib/qvr)
  set(package share/qvr/driver-package)
  set(libraries qvplatform QVR800ImgPrcs QVR800Uni QVR800Ui QVR800AdUi QVR800Api QVRmaxApi QVR2Api QVR5SPApi QVR5Api
                QVR800QDlg qvbidiprv qvlib)
  foreach(optional qv_ui_gtk qvbidi_bindings qvlib_bindings)  # without GTK 3 or Node.js these are not built
    if(TARGET ${optional})
      list(APPEND libraries ${optional})
    endif()
  endforeach()
  set(programs qvr800view qvr800msg qv_render_host qv_ui_host qv_modelfiles_gen qvcode print-job-settings)
  install(TARGETS ${libraries} LIBRARY DESTINATION ${lib} RUNTIME DESTINATION ${lib})
  install(TARGETS ${programs} RUNTIME DESTINATION ${lib})
  foreach(program IN LISTS programs)
    install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
file(CREATE_LINK \"../${lib}/${program}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" SYMBOLIC)")
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/messenger/qvr800msg.desktop DESTINATION etc/xdg/autostart)

  # The driver package: DrvSetup with the platform it runs on, the file port's
  # modules, the INF and the driver's files, as DrvSetup finds them in its
  # current folder.
  set(package_libraries qvplatform QVR800Uni QVR800Ui QVR800AdUi QVR800ImgPrcs)
  if(TARGET qv_ui_gtk)
    list(APPEND package_libraries qv_ui_gtk)
  endif()
  install(TARGETS DrvSetup RUNTIME DESTINATION ${package})
  install(TARGETS ${package_libraries} LIBRARY DESTINATION ${package})
  install(TARGETS QVR800Fportmon QVR800Fportui LIBRARY DESTINATION ${package}/FPort)
  install(FILES ${PROJECT_SOURCE_DIR}/installer/package/QVR800.inf DESTINATION ${package})

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/codes.md DESTINATION share/doc/qvr)
endfunction()
