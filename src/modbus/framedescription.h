// A frame on the line told in words: address, function, register and count,
// or the exception, as the link window lists the frames it saw.
#pragma once

#include <QByteArray>
#include <QString>

// sent: a request this master wrote; otherwise an answer it received.
QString describeFrame(const QByteArray &frame, bool sent);
