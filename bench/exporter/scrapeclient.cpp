// The scrape client on POSIX sockets, so that nothing but the kernel's
// loopback stands between the timer and the exporter.
#include "scrapeclient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int ReceiveTimeoutS = 10;
constexpr int ChunkBytes = 64 * 1024;

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

ScrapeClient::ScrapeClient(int serverPort, Connection mode, const QByteArray &path)
    : port(serverPort), connection(mode)
{
    request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
              (mode == Connection::KeepAlive ? QByteArray("\r\n\r\n")
                                             : QByteArray("\r\nConnection: close\r\n\r\n"));
    received.reserve(512 * 1024);
}

ScrapeClient::~ScrapeClient()
{
    close();
}

bool ScrapeClient::open(QString &error)
{
    socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        error = systemError("socket");
        return false;
    }
    const int on = 1;
    setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Prometheus's default scrape timeout, for the answer and for the
    // connect too (a server that stopped accepting leaves it waiting).
    timeval timeout{ReceiveTimeoutS, 0};
    setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socketFd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = systemError("connect");
        close();
        return false;
    }
    return true;
}

void ScrapeClient::close()
{
    if (socketFd >= 0)
        ::close(socketFd);
    socketFd = -1;
}

bool ScrapeClient::closedByServer() const
{
    // An idle keep-alive connection has nothing to read; once the server has
    // let it go, the end of the stream is.
    pollfd p{socketFd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) != 0;
}

bool ScrapeClient::scrape(double &seconds, QString &error)
{
    const auto start = std::chrono::steady_clock::now();
    if (socketFd >= 0 && closedByServer()) {
        close();
        ++reopened;
    }
    const bool fresh = socketFd < 0;
    if (fresh && !open(error))
        return false;
    bool ok = exchange(error);
    if (!ok && !fresh && received.isEmpty()) {
        // The server closed the connection between the check and the request.
        close();
        ++reopened;
        ok = open(error) && exchange(error);
    }
    if (!ok || connection == Connection::PerScrape)
        close();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

bool ScrapeClient::exchange(QString &error)
{
    received.clear();
    answerBody.clear();
    if (::send(socketFd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) !=
        ssize_t(request.size())) {
        error = systemError("send");
        return false;
    }
    char chunk[ChunkBytes];
    int headerEnd = -1;
    qint64 wanted = -1; // the whole answer, headers and body, once the headers are in
    for (;;) {
        const ssize_t n = ::recv(socketFd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemError("recv");
            return false;
        }
        if (n == 0) {
            if (wanted < 0 && headerEnd >= 0 && connection == Connection::PerScrape)
                break; // no length given: the answer ends with the connection
            error = QStringLiteral("connection closed after %1 bytes").arg(received.size());
            return false;
        }
        received.append(chunk, int(n));
        if (headerEnd < 0) {
            headerEnd = received.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                continue;
            const QByteArray head = received.left(headerEnd).toLower();
            if (!head.startsWith("http/1.1 200") && !head.startsWith("http/1.0 200")) {
                error = QStringLiteral("answer: %1")
                            .arg(QString::fromLatin1(received.left(received.indexOf('\r'))));
                return false;
            }
            const int at = head.indexOf("\r\ncontent-length:");
            if (at >= 0) {
                const int from = at + int(std::strlen("\r\ncontent-length:"));
                const int to = head.indexOf('\r', from);
                wanted =
                    headerEnd + 4 + head.mid(from, to < 0 ? -1 : to - from).trimmed().toLongLong();
            }
        }
        if (wanted >= 0 && received.size() >= wanted)
            break;
    }
    answerBody = received.mid(headerEnd + 4);
    return true;
}
