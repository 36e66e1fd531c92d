// Writing a file whole or not at all.
#include "wholefile.h"

#include <QSaveFile>

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a temporary file beside the target and renames it
    // only on commit, so a failed write never damages an existing file.
    QSaveFile file(path);
    const auto fail = [&] {
        if (error)
            *error = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    // commit() reports success even when buffered data never reached the
    // disk (e.g. a full disk or a file-size limit), so every step is checked
    // here and the temporary file discarded on any shortfall.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        fail();
        file.cancelWriting();
        return false;
    }
    return file.commit() || fail();
}
