# `make package`: a Debian package of everything `cmake --install` puts in place (the
# program with its help pages, desktop entry and icon, and libkeylib), under /usr. Its
# dependencies are what dpkg-shlibdeps finds the binaries linked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trovax)
set(CPACK_PACKAGE_VENDOR "Trovax")
set(CPACK_PACKAGE_CONTACT "Trovax maintainers <trovax@example.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Signature key generator for the participants of a payment network")
set(CPACK_PACKAGE_DESCRIPTION
    "Creates RSA signature key pairs in files or on PKCS#11 tokens, protects them with a
code phrase, registers the public key with the network's key server over HTTPS, and in
certificate mode makes X.509 certificates and PKCS#12 files. Includes the libkeylib
library with its header and pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libkeylib's shlibs entry, for packages built against it (ldconfig runs on install and
# removal in any case, since the library lies in /usr/lib).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Help pages and key folders are opened through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
