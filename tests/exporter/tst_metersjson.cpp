// /api/meters's document: read's keys to the register's resolution, a meter
// that is down without stale values, the worst wiring finding, the request
// counters, and texts a meter supplies carried as JSON strings.
#include "metersjson.h"
#include "meterstatefixture.h"
#include "metricsstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// A meter whose texts would be markup or break a string if written raw.
MeterState hostileMeter()
{
    MeterState m = upMeter(QStringLiteral("/dev/ttyUSB0"), 7);
    m.identity->model = QStringLiteral("<img src=x onerror=alert(1)>");
    m.identity->protocol = QStringLiteral("C\"2\\02");
    return m;
}

MeterState downMeter()
{
    MeterState m;
    m.line = QStringLiteral("/dev/ttyUSB1");
    m.address = 3;
    m.requests.requests = 4;
    m.requests.timeouts = 4;
    return m;
}

} // namespace

class TestMetersJson : public QObject
{
    Q_OBJECT

private slots:
    void documentKeysAndValues();
    void numbersKeepTheirResolution();
    void meterDownHasNoValues();
    void counterLeftOutIsNotWritten();
    void storeKeepsEachMetersLatest();
};

void TestMetersJson::documentKeysAndValues()
{
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(renderMetersJson({hostileMeter(), downMeter()}), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray meters = document.object().value("meters").toArray();
    QCOMPARE(meters.size(), 2);
    const QJsonObject m = meters.at(0).toObject();
    QCOMPARE(m.value("line").toString(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(m.value("address").toInt(), 7);
    QCOMPARE(m.value("up").toBool(), true);
    QCOMPARE(
        QDateTime::fromString(m.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
        Q_INT64_C(1765792800250));
    QCOMPARE(m.value("info").toObject().value("model").toString(),
             QStringLiteral("<img src=x onerror=alert(1)>"));
    QCOMPARE(m.value("info").toObject().value("protocol").toString(), QStringLiteral("C\"2\\02"));
    QCOMPARE(m.value("ratio").toObject().value("current").toInt(), 40);
    // Every quantity of the cycle is there, an absent one as 0 like read's;
    // of the counters only those the cycle has: a 0 would read as a reset.
    QCOMPARE(m.value("measurements").toObject().size(), 29);
    QCOMPARE(m.value("energy").toObject().keys(),
             QStringList({"import_active_energy", "net_reactive_energy"}));
    const QJsonObject wiring = m.value("wiring").toObject();
    QCOMPARE(wiring.value("worst").toString(), QStringLiteral("fault"));
    QCOMPARE(wiring.value("worst_id").toString(), QStringLiteral("ct_reversed"));
    QCOMPARE(wiring.value("findings").toArray().size(), 2);
    QVERIFY(qAbs(m.value("cycle_seconds").toDouble() - 0.0375) < 0.0006);
    const QJsonObject link = m.value("link").toObject();
    QCOMPARE(link.value("requests").toInt(), 12);
    QCOMPARE(link.value("answers").toInt(), 10);
    QCOMPARE(link.value("timeouts").toInt(), 1);
    QCOMPARE(link.value("exceptions").toInt(), 1);
    QCOMPARE(link.value("exceptions_by_code").toObject().value("2").toInt(), 1);
}

void TestMetersJson::numbersKeepTheirResolution()
{
    const QByteArray text = renderMetersJson({hostileMeter()});
    for (const char *member :
         {"\"phase_a_current\":1.234", "\"phase_b_voltage\":230.2", "\"total_power_factor\":0.900",
          "\"frequency\":49.98", "\"import_active_energy\":1234567.8912",
          "\"net_reactive_energy\":-12.3456", "\"phase_a_voltage\":0.0"})
        QVERIFY2(text.contains(member), member);
}

void TestMetersJson::meterDownHasNoValues()
{
    const QJsonObject m = QJsonDocument::fromJson(renderMetersJson({downMeter()}))
                              .object()
                              .value("meters")
                              .toArray()
                              .at(0)
                              .toObject();
    QCOMPARE(m.value("up").toBool(), false);
    QVERIFY(!m.contains("measurements"));
    QVERIFY(!m.contains("energy"));
    QVERIFY(!m.contains("info"));
    QCOMPARE(m.value("time").toString(), QString());
    QCOMPARE(m.value("wiring").toObject().value("findings").toArray().size(), 0);
    QCOMPARE(m.value("link").toObject().value("timeouts").toInt(), 4);
}

// A counter the line left out of the cycle (one it could not export as it
// was) is missing from the energy object, the other counters are there.
void TestMetersJson::counterLeftOutIsNotWritten()
{
    MeterState m = upMeter(QStringLiteral("/dev/ttyUSB0"), 7);
    m.values.remove(QStringLiteral("Input Active Energy"));
    const QByteArray text = renderMetersJson({m});
    QVERIFY2(!text.contains("import_active_energy"), text.constData());
    const QJsonObject energy = QJsonDocument::fromJson(text)
                                   .object()
                                   .value("meters")
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value("energy")
                                   .toObject();
    QCOMPARE(energy.keys(), QStringList({"net_reactive_energy"}));
    QCOMPARE(energy.value("net_reactive_energy").toDouble(), -12.3456);
}

// The store renders each meter when it is published: what it serves is the
// document of its states, each meter's latest, in the order first seen.
void TestMetersJson::storeKeepsEachMetersLatest()
{
    MetricsStore store;
    MeterState first = hostileMeter();
    store.publish(first);
    store.publish(downMeter());
    first.up = false;
    first.values.clear();
    store.publish(first);
    QCOMPARE(store.metersJson(), renderMetersJson(store.snapshot()));
    const QJsonArray meters =
        QJsonDocument::fromJson(store.metersJson()).object().value("meters").toArray();
    QCOMPARE(meters.size(), 2);
    QCOMPARE(meters.at(0).toObject().value("address").toInt(), 7);
    QCOMPARE(meters.at(0).toObject().value("up").toBool(), false);
    QCOMPARE(meters.at(1).toObject().value("address").toInt(), 3);
}

QTEST_GUILESS_MAIN(TestMetersJson)
#include "tst_metersjson.moc"
