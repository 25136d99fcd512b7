# The application (client) identifiers registered with the Microsoft identity platform.
# A user who registers an application of their own sets these at configure time.
set(SKYGATE_DEFAULT_CLIENT_ID "5d2c8e1f-7b4a-4c3e-9f10-2a6b8d4e7c91" CACHE STRING
    "Client id of the loopback browser sign-in (36-character GUID)")
set(SKYGATE_NATIVE_CLIENT_ID "b7e4a0c2-3f5d-4e8a-a1b6-9c0d2e4f6a83" CACHE STRING
    "Client id of the device-code and native-client sign-ins (36-character GUID)")
# Short address of the identity provider's device sign-in page, shown on the browser
# sign-in's failure page.
set(SKYGATE_DEVICE_LOGIN_SHORT "login.microsoft.com/device" CACHE STRING
    "Device sign-in page shown to the user (host/path, no scheme)")

# CMake regular expressions have no {n} counts: spell the groups out.
set(_h "[0-9A-Fa-f]")
set(_h4 "${_h}${_h}${_h}${_h}")
set(_guid "^${_h4}${_h4}-${_h4}-${_h4}-${_h4}-${_h4}${_h4}${_h4}$")
foreach(var SKYGATE_DEFAULT_CLIENT_ID SKYGATE_NATIVE_CLIENT_ID)
  if(NOT "${${var}}" MATCHES "${_guid}")
    message(FATAL_ERROR "${var} must be a GUID in its 36-character form (8-4-4-4-12 hex digits), got '${${var}}'")
  endif()
endforeach()
