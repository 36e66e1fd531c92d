// tm8215c-cli against mbpoll, an independent Modbus master: mbpoll reads the
// raw registers of a static simulated meter, on its serial line or through
// the simulator's Modbus TCP side, the test decodes them itself, and every
// measurement and energy value must equal what the CLI prints reading the
// same way.
#include "clirun.h"
#include "metersim.h"
#include "staticexpectations.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

class TestMbpollCrossCheck : public QObject
{
    Q_OBJECT

private slots:
    void sameValuesAsMbpoll_data();
    void sameValuesAsMbpoll();
};

namespace {

// The blocks the CLI reads: start register and count.
const QPair<int, int> blocks[] = {{0x0100, 124}, {0x0180, 8}, {0x01B0, 2}, {0x0600, 36}};

// Holding registers of meter 1 read by mbpoll, register -> value; empty and
// `problem` set when mbpoll fails. `line` is mbpoll's options for the line,
// `target` the port or host.
QMap<int, quint16> readWithMbpoll(const QString &mbpoll, const QStringList &lineOptions,
                                  const QString &target, QString &problem)
{
    QMap<int, quint16> registers;
    static const QRegularExpression line(QStringLiteral(R"(^\[(\d+)\]:\s+0x([0-9A-Fa-f]{4})$)"),
                                         QRegularExpression::MultilineOption);
    for (const auto &block : blocks) {
        // mbpoll runs to its end before anything else opens the port: the
        // port is exclusive.
        QProcess process;
        process.start(mbpoll,
                      lineOptions + QStringList{"-a", "1", "-0", "-r", QString::number(block.first),
                                                "-c", QString::number(block.second), "-t", "4:hex",
                                                "-1", "-q", target});
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            process.kill();
            problem = QStringLiteral("mbpoll failed at 0x%1: %2")
                          .arg(block.first, 4, 16, QLatin1Char('0'))
                          .arg(QString::fromLocal8Bit(process.readAllStandardError() +
                                                      process.readAllStandardOutput()));
            return {};
        }
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        int count = 0;
        auto it = line.globalMatch(output);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            registers.insert(m.captured(1).toInt(), quint16(m.captured(2).toUInt(nullptr, 16)));
            ++count;
        }
        if (count != block.second) {
            problem = QStringLiteral("mbpoll gave %1 of %2 registers at 0x%3:\n%4")
                          .arg(count)
                          .arg(block.second)
                          .arg(block.first, 4, 16, QLatin1Char('0'))
                          .arg(output);
            return {};
        }
    }
    return registers;
}

// Signed, the first register the most significant word.
qint64 signedValue(const QMap<int, quint16> &registers, int first, int words)
{
    quint64 bits = 0;
    for (int i = 0; i < words; ++i)
        bits = bits << 16 | registers.value(first + i);
    if (words == 2)
        return qint64(qint32(quint32(bits)));
    return qint64(bits);
}

} // namespace

void TestMbpollCrossCheck::sameValuesAsMbpoll_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::newRow("serial line") << false;
    QTest::newRow("modbus tcp") << true;
}

void TestMbpollCrossCheck::sameValuesAsMbpoll()
{
    QFETCH(bool, tcp);
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty())
        QSKIP("mbpoll is not installed (Debian package mbpoll, see scripts/deps.sh)");
    MeterSim sim({QStringLiteral("--static"), QStringLiteral("--tcp"), QStringLiteral("0")});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));

    QString problem;
    const QUrl gateway(sim.tcpUrl());
    const QMap<int, quint16> registers =
        tcp ? readWithMbpoll(mbpoll, {"-m", "tcp", "-p", QString::number(gateway.port())},
                             gateway.host(), problem)
            : readWithMbpoll(mbpoll, {"-m", "rtu", "-b", "115200", "-P", "none"}, sim.portPath(),
                             problem);
    QVERIFY2(!registers.isEmpty(), qPrintable(problem));

    const CliRun run = runCli({"read", "--what", "measurements,energy", "--format", "json",
                               "--baud", "115200", "--port", tcp ? sim.tcpUrl() : sim.portPath()});
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    const QMap<QString, QString> printed = jsonNumberTexts(run.out);

    const std::vector<StaticQuantity> quantities = staticQuantities(1);
    for (const StaticQuantity &q : quantities) {
        const qint64 raw = signedValue(registers, q.reg, q.words);
        // mbpoll and the simulator agree on the register contents...
        QCOMPARE(raw, qint64(q.raw));
        // ...and the CLI prints exactly that value.
        const QString id = quantityId(q.key);
        QVERIFY2(printed.contains(id), qPrintable(id + '\n' + run.describe()));
        QCOMPARE(printed.value(id), decimalText(raw, q.divisor));
    }
    // Nothing the CLI prints goes unchecked.
    QCOMPARE(printed.size(), int(quantities.size()) + 1); // and "address"
}

QTEST_GUILESS_MAIN(TestMbpollCrossCheck)
#include "tst_mbpollcrosscheck.moc"
