# Debian packages, one per install component: `vantory` (the desktop app) and
# `vantory-cloud-server`. Build them with `make package`, which configures the
# install prefix /usr first. Dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantory)
set(CPACK_PACKAGE_VENDOR "The Vantory developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VANTORY_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_COMPONENTS_ALL app)
set(CPACK_DEBIAN_APP_PACKAGE_NAME vantory)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION devel)
# The keyring keeps the cloud session; everything else works without it.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_APP_DESCRIPTION "desktop client for HTTP APIs
Vantory composes, sends and organises HTTP API requests: method, URL,
query parameters, headers, authorisation, body, and pre-request and test
scripts. Responses are shown with status, time, size, headers, cookies and
the body in several views.
.
Requests are kept in collections with environments, imported from OpenAPI
and Swagger definitions, Postman files and cURL command lines, and exported
as code snippets. Team workspaces are shared through vantory-cloud-server.")

if(TARGET vantory-cloud-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
  set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vantory-cloud-server)
  set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_SERVER_DESCRIPTION "self-hostable team service for Vantory
The Vantory cloud service keeps accounts, sessions and team workspaces for
the Vantory desktop app behind a JSON REST API, with SQLite as its store.
It runs as a systemd service behind a TLS reverse proxy.")

  set(control ${PROJECT_BINARY_DIR}/packaging/server-control)
  set(extra "")
  set(depends "")
  if(VANTORY_SERVER_CONF)
    file(WRITE ${control}/conffiles "${VANTORY_SERVER_CONF}\n")
    list(APPEND extra ${control}/conffiles)
  endif()
  if(VANTORY_SERVER_UNIT)
    # A unit that names a fixed User= (and no DynamicUser=yes) gets that system user.
    set(CREATE_USER "")
    file(STRINGS ${VANTORY_SERVER_UNIT} unit_user REGEX "^User=")
    file(STRINGS ${VANTORY_SERVER_UNIT} dynamic_user REGEX "^DynamicUser=(yes|true|on|1)")
    if(unit_user AND NOT dynamic_user)
      string(REGEX REPLACE "^User=" "" unit_user "${unit_user}")
      set(CREATE_USER "\tif ! getent passwd '${unit_user}' >/dev/null; then\n\t\tadduser --system --group --quiet --no-create-home --home /nonexistent '${unit_user}'\n\tfi")
      if(VANTORY_SERVER_CONF)
        # The service reads its configuration itself: its group may, others may not,
        # unless the administrator set an override of their own.
        string(APPEND CREATE_USER "\n\tif ! dpkg-statoverride --list '${VANTORY_SERVER_CONF}' >/dev/null; then\n\t\tchgrp '${unit_user}' '${VANTORY_SERVER_CONF}'\n\t\tchmod 0640 '${VANTORY_SERVER_CONF}'\n\tfi")
      endif()
      list(APPEND depends adduser)
    endif()
    set(UNIT vantory-cloud-server.service)
    foreach(script postinst prerm postrm)
      configure_file(${PROJECT_SOURCE_DIR}/packaging/server-${script}.in ${control}/${script} @ONLY
                     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                      WORLD_EXECUTE)
      list(APPEND extra ${control}/${script})
    endforeach()
    list(APPEND depends "init-system-helpers (>= 1.52)")
  endif()
  set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA "${extra}")
  list(JOIN depends ", " depends)
  set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "${depends}")
endif()

include(CPack)
