// How a line is named: a serial port, or a TCP connection to an RS-485
// gateway, spelled tcp://HOST:PORT (Modbus TCP) or rtu+tcp://HOST:PORT (the
// RTU frames themselves over TCP). The same spelling in every program.
#pragma once

#include <QString>

struct LinkAddress
{
    enum Kind { Serial, ModbusTcp, RtuOverTcp };

    Kind kind = Serial;
    QString serialName; // for Serial: the port name as given
    QString host;       // for the TCP kinds: a name, an IPv4 or an IPv6 address
    quint16 port = 0;

    bool isNetwork() const { return kind != Serial; }
    // The canonical spelling: the serial name, or scheme://host:port with an
    // IPv6 address in brackets.
    QString text() const;
    // For the TCP kinds, host:port as in text(), whichever way the frames go.
    QString endpoint() const;
};

// The port Modbus TCP uses when the address names none.
constexpr quint16 ModbusTcpDefaultPort = 502;

// Whether the text asks for a TCP connection (tcp:// or rtu+tcp://, in any
// case); it may still be malformed.
bool isNetworkLinkText(const QString &text);

// Any text that is not a TCP spelling is a serial port name. A TCP spelling
// must name a host and, for rtu+tcp, a port (1-65535); tcp takes 502 without
// one. Nothing else may follow: no user, path, query or fragment. False with
// the reason, in the display language, when it is malformed.
bool parseLinkAddress(const QString &text, LinkAddress &address, QString *reason = nullptr);

// One name for each device, whatever it was called by: two lines whose
// ports have the same key would be two masters on one bus. A path (a name
// with a '/') is taken from the working directory and resolved through its
// symbolic links; a bare name is the device node Qt opens for it; on
// Windows, where names are not case-sensitive, the port name in capitals; a
// gateway's host and port, whichever kind of gateway it is named as.
QString canonicalPortName(const QString &port);
