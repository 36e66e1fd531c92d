// The address the HTTP side listens on, as the platform's sockets take it:
// the one socket structure the exporter fills in itself (the server library
// binds to it), so that the platform's socket headers stay in the files
// beside this one, listenaddress_posix.cpp and listenaddress_windows.cpp.
#pragma once

#include <QtGlobal>

#include <microhttpd.h> // the socket types as the server library has them

class QHostAddress;

// The IPv4 or IPv6 address and port as a socket address; false, leaving it
// as it was, for an address of neither family.
bool toListenAddress(const QHostAddress &address, quint16 port, sockaddr_storage &listenAddress);
