/*
 * Fills a sockaddr_storage for binding from a Qt host address and a port, using POSIX socket
 * types.
 */
#include "listenaddress.h"

#include <QHostAddress>

#include <cstring>
#include <netinet/in.h>

bool toListenAddress(const QHostAddress &address, quint16 port, sockaddr_storage &listenAddress)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        // toIPv4Address gives host order, so htonl turns it into network order, as htons does for
        // the port.
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
        std::memcpy(&listenAddress, &v4, sizeof v4);
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6.sin6_addr, bytes.c, sizeof bytes.c);
        std::memcpy(&listenAddress, &v6, sizeof v6);
        return true;
    }
    // Any other protocol leaves listenAddress untouched and reports failure.
    return false;
}
