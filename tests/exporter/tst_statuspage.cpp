// The status page in a real browser (Debian's chromium, headless, driven over
// its DevTools protocol) against the exporter polling two simulated lines:
// its rows are the meters' values, a killed line's meters turn down at the
// page's next refresh, an answer like the last one touches nothing, a model
// text that is markup stays text, a site file's meters show their names and
// their comparison with the file, and the page logs nothing to the console
// (no script error, no blocked resource).
#include "childprocess.h"
#include "devtoolspipe.h"
#include "metersim.h"
#include "staticexpectations.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString HostileModel = QStringLiteral("<img src=x onerror=alert(1)>");
constexpr int RefreshMs = 2000; // the page's period

// The page's columns that show a quantity, by its id.
const char *const QuantityColumns[] = {
    "phase_a_voltage",    "phase_b_voltage",    "phase_c_voltage",
    "phase_a_current",    "phase_b_current",    "phase_c_current",
    "total_active_power", "total_power_factor", "frequency"};

// The rows as the page shows them: each meter's row class and cell texts by
// the cell's first class, and how many elements of the kinds a model text
// could smuggle in exist.
const char PageScript[] =
    "JSON.stringify({smuggled: document.querySelectorAll('#meters img, #meters script').length,"
    " rows: Array.from(document.querySelectorAll('#meters tbody tr'), r => ({"
    "  key: r.dataset.line + ' ' + r.dataset.address, state: r.className,"
    "  cells: Object.fromEntries(Array.from(r.cells,"
    "    c => [c.className.split(' ')[0], c.textContent]))}))})";

struct PageRow
{
    QString state;
    QMap<QString, QString> cells;
};

struct PageView
{
    int smuggled = -1;
    QMap<QString, PageRow> rows; // by "line address"
};

// Events that mean the page said something or failed: it should do neither.
const char *const ComplaintEvents[] = {"Runtime.consoleAPICalled", "Runtime.exceptionThrown",
                                       "Log.entryAdded", "Page.javascriptDialogOpening"};

} // namespace

class TestStatusPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsAreTheMeters();
    void killedLineTurnsDownAtTheNextRefresh();
    void steadyAnswerTouchesNothing();
    void siteColumnsShowTheComparison();
    void cleanup();

private:
    PageView view();
    QByteArray apiAnswer(int exporterPort);
    bool apiShows(const QString &line, int address, bool up);
    QString upRowProblem(const PageView &page, const QString &line, int address,
                         const QString &model);

    QTemporaryDir dir;
    QString lineA;
    QString lineB;
    std::unique_ptr<MeterSim> simA;
    std::unique_ptr<MeterSim> simB;
    std::unique_ptr<ChildProcess> exporter;
    DevToolsPipe browser;
    int port = 0;
    QNetworkAccessManager network;
};

PageView TestStatusPage::view()
{
    PageView page;
    QString error;
    const QJsonObject shown =
        QJsonDocument::fromJson(browser.evaluate(QLatin1String(PageScript), error).toUtf8())
            .object();
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    page.smuggled = shown.value("smuggled").toInt(-1);
    for (const QJsonValue &value : shown.value("rows").toArray()) {
        const QJsonObject row = value.toObject();
        PageRow pageRow;
        pageRow.state = row.value("state").toString();
        const QJsonObject cells = row.value("cells").toObject();
        for (auto it = cells.begin(); it != cells.end(); ++it)
            pageRow.cells.insert(it.key(), it.value().toString());
        page.rows.insert(row.value("key").toString(), pageRow);
    }
    return page;
}

QByteArray TestStatusPage::apiAnswer(int exporterPort)
{
    std::unique_ptr<QNetworkReply> reply(network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/api/meters").arg(exporterPort)))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
        return QByteArray();
    return reply->readAll();
}

bool TestStatusPage::apiShows(const QString &line, int address, bool up)
{
    const QJsonArray meters =
        QJsonDocument::fromJson(apiAnswer(port)).object().value("meters").toArray();
    for (const QJsonValue &value : meters) {
        const QJsonObject m = value.toObject();
        if (m.value("line").toString() == line && m.value("address").toInt() == address)
            return m.value("up").toBool() == up &&
                   (!up || (m.contains("energy") && m.contains("info")));
    }
    return false;
}

void TestStatusPage::initTestCase()
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("Debian's chromium is not installed (scripts/deps.sh installs it)");
    QVERIFY(dir.isValid());
    network.setProxy(QNetworkProxy::NoProxy);
    lineA = dir.filePath(QStringLiteral("ttyA"));
    lineB = dir.filePath(QStringLiteral("ttyB"));
    simA = std::make_unique<MeterSim>(
        QStringList{"--static", "--address", "1,2", "--model", HostileModel, "--link", lineA});
    QVERIFY2(simA->start(), qPrintable(simA->lastError()));
    simB = std::make_unique<MeterSim>(QStringList{"--static", "--address", "3", "--link", lineB});
    QVERIFY2(simB->start(), qPrintable(simB->lastError()));

    port = freeLoopbackPort();
    QVERIFY(port > 0);
    exporter = std::make_unique<ChildProcess>();
    exporter->start(QStringLiteral(TM8215C_EXPORTER_PATH),
                    {"--line", lineA + ":115200:1,2", "--line", lineB + ":115200:3", "--listen",
                     QStringLiteral("127.0.0.1:%1").arg(port), "--interval", "0.5", "--max-backoff",
                     "2"});
    QVERIFY2(exporter->waitForStarted(10000), qPrintable(exporter->errorString()));
    for (const auto &[line, address] :
         {qMakePair(lineA, 1), qMakePair(lineA, 2), qMakePair(lineB, 3)})
        QVERIFY2(QTest::qWaitFor([&] { return apiShows(line, address, true); }, 20000),
                 qPrintable(line));

    QString error;
    QVERIFY2(browser.start(chromium, dir.filePath(QStringLiteral("profile")), error),
             qPrintable(error));
    browser.call(QStringLiteral("Page.navigate"),
                 {{"url", QStringLiteral("http://127.0.0.1:%1/").arg(port)}}, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The cells of an up meter's row are the static meter's values, exactly.
QString TestStatusPage::upRowProblem(const PageView &page, const QString &line, int address,
                                     const QString &model)
{
    const QString key = line + QLatin1Char(' ') + QString::number(address);
    if (!page.rows.contains(key))
        return QStringLiteral("no row ") + key;
    const PageRow row = page.rows.value(key);
    if (row.state != QLatin1String("up") || row.cells.value("state") != QLatin1String("up"))
        return key + QStringLiteral(" not shown up: ") + row.state;
    const QMap<QString, QString> values = expectedTexts(address, false);
    for (const char *id : QuantityColumns)
        if (row.cells.value(id) != values.value(id))
            return QStringLiteral("%1 %2: %3, expected %4")
                .arg(key, id, row.cells.value(id), values.value(id));
    const QString energy = expectedTexts(address, true).value("import_active_energy");
    if (row.cells.value("import_active_energy") != energy)
        return key + QStringLiteral(" import energy ") + row.cells.value("import_active_energy");
    if (row.cells.value("model") != model)
        return key + QStringLiteral(" model ") + row.cells.value("model");
    if (row.cells.value("requests").toInt() <= 0 || row.cells.value("answers").toInt() <= 0 ||
        row.cells.value("timeouts") != "0")
        return key + QStringLiteral(" link counters ") + row.cells.value("requests") + "/" +
               row.cells.value("answers") + "/" + row.cells.value("timeouts");
    if (row.cells.value("wiring").isEmpty())
        return key + QStringLiteral(" shows no wiring finding");
    return QString();
}

void TestStatusPage::rowsAreTheMeters()
{
    PageView page;
    QString problem;
    const auto allShown = [&] {
        page = view();
        for (const auto &[line, address, model] :
             {std::make_tuple(lineA, 1, HostileModel), std::make_tuple(lineA, 2, HostileModel),
              std::make_tuple(lineB, 3, QStringLiteral("TM8215C"))})
            if (!(problem = upRowProblem(page, line, address, model)).isEmpty())
                return false;
        return true;
    };
    QVERIFY2(QTest::qWaitFor(allShown, 10000), qPrintable(problem));
    QCOMPARE(page.rows.size(), 3);
    // The model text is in the page as text: no element came of it.
    QCOMPARE(page.smuggled, 0);
}

void TestStatusPage::killedLineTurnsDownAtTheNextRefresh()
{
    // As a pulled adapter takes its device node along: a link left behind
    // would point at whatever simulator of a test beside this one gets the
    // pseudo-terminal's number next.
    QVERIFY(QFile::remove(lineB));
    simB->kill();
    QVERIFY(QTest::qWaitFor([&] { return apiShows(lineB, 3, false); }, 20000));
    QElapsedTimer sinceApi;
    sinceApi.start();
    PageView page;
    // The page asks every 2 s, one request at a time, so the refresh after
    // /api/meters turned shows it: within one period of the page's timer,
    // plus a margin for the poll cycle that must notice. That is the request
    // under way when the answer turned (answered with the old text and
    // drawn), the next one's fetch, parse and drawing, and this test's own
    // look through DevTools: a few ms each on a quiet machine, some hundreds
    // with a whole suite beside it, so half a period. A page that shows the
    // change only one refresh later takes a whole period more and fails.
    constexpr int MarginMs = RefreshMs / 2;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     page = view();
                     return page.rows.value(lineB + " 3").state == QLatin1String("down");
                 },
                 RefreshMs + MarginMs),
             "the page did not show the meter down within one refresh of the exporter");
    qInfo("shown down %lld ms after /api/meters said so", sinceApi.elapsed());
    const PageRow down = page.rows.value(lineB + " 3");
    QCOMPARE(down.cells.value("state"), QStringLiteral("down"));
    // No stale value of the last cycle passes for a current one.
    for (const char *id : QuantityColumns)
        QVERIFY2(down.cells.value(id).isEmpty(), id);
    for (int address : {1, 2}) {
        const QString problem = upRowProblem(page, lineA, address, HostileModel);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestStatusPage::steadyAnswerTouchesNothing()
{
    // An exporter whose one line has no port polls nothing: its /api/meters
    // gives the same text at every request, its two meters down.
    const int steadyPort = freeLoopbackPort();
    QVERIFY(steadyPort > 0);
    ChildProcess steady;
    steady.start(QStringLiteral(TM8215C_EXPORTER_PATH),
                 {"--line", dir.filePath(QStringLiteral("absent")) + ":9600:1,2", "--listen",
                  QStringLiteral("127.0.0.1:%1").arg(steadyPort)});
    QVERIFY2(steady.waitForStarted(10000), qPrintable(steady.errorString()));
    QByteArray answer;
    QVERIFY(QTest::qWaitFor([&] { return !(answer = apiAnswer(steadyPort)).isEmpty(); }, 10000));
    QString error;
    browser.call(QStringLiteral("Page.navigate"),
                 {{"url", QStringLiteral("http://127.0.0.1:%1/").arg(steadyPort)}}, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const PageView page = view();
            return page.rows.size() == 2 && page.rows.first().state == QLatin1String("down");
        },
        10000));

    // Once the page has shown it, a refresh that brings the same text again
    // changes nothing on the page, its status line included.
    const char observe[] =
        "window.steady = {mutations: 0, fetches: () => performance.getEntriesByType('resource')"
        "  .filter(e => e.name.endsWith('/api/meters')).length};"
        "window.steady.fetchesBefore = window.steady.fetches();"
        "new MutationObserver(records => { window.steady.mutations += records.length; })"
        "  .observe(document.documentElement,"
        "    {subtree: true, childList: true, characterData: true, attributes: true});"
        "JSON.stringify(window.steady.fetchesBefore)";
    browser.evaluate(QLatin1String(observe), error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTest::qWait(3 * RefreshMs);
    const QJsonObject seen =
        QJsonDocument::fromJson(
            browser
                .evaluate(QStringLiteral("JSON.stringify({mutations: window.steady.mutations,"
                                         " fetches: window.steady.fetches()"
                                         "  - window.steady.fetchesBefore})"),
                          error)
                .toUtf8())
            .object();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(apiAnswer(steadyPort), answer);
    QVERIFY2(seen.value("fetches").toInt() >= 2, "the page stopped refreshing");
    QCOMPARE(seen.value("mutations").toInt(-1), 0);
}

void TestStatusPage::siteColumnsShowTheComparison()
{
    // Whether the page shows the site file's columns (their header cells).
    const auto siteColumnsShown = [&] {
        QString error;
        const QString shown = browser.evaluate(
            QStringLiteral("JSON.stringify(['name', 'location', 'site'].map(c =>"
                           "  getComputedStyle(document.querySelector('#meters th.' + c)).display"
                           "  !== 'none'))"),
            error);
        return shown;
    };
    // Without a site file they stay out of the way.
    QString error;
    browser.call(QStringLiteral("Page.navigate"),
                 {{"url", QStringLiteral("http://127.0.0.1:%1/").arg(port)}}, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return view().rows.size() == 3; }, 10000));
    QCOMPARE(siteColumnsShown(), QStringLiteral("[false,false,false]"));

    // A meter whose current ratio is not the file's.
    const QString lineC = dir.filePath(QStringLiteral("ttyC"));
    MeterSim simC({"--static", "--address", "1", "--link", lineC});
    QVERIFY2(simC.start(), qPrintable(simC.lastError()));
    const QString site = dir.filePath(QStringLiteral("site.toml"));
    QFile file(site);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("name = \"Board\"\n[[line]]\nport = \"%1\"\nbaud = 115200\n"
                              "[[line.meter]]\naddress = 1\nname = \"Incomer\"\n"
                              "location = \"Panel A\"\ncurrent_ratio = 50\nvoltage_ratio = 1\n")
                   .arg(lineC)
                   .toUtf8());
    file.close();
    const int sitePort = freeLoopbackPort();
    QVERIFY(sitePort > 0);
    ChildProcess exporterC;
    exporterC.start(QStringLiteral(TM8215C_EXPORTER_PATH),
                    {"--site", site, "--listen", QStringLiteral("127.0.0.1:%1").arg(sitePort),
                     "--interval", "0.5"});
    QVERIFY2(exporterC.waitForStarted(10000), qPrintable(exporterC.errorString()));
    browser.call(QStringLiteral("Page.navigate"),
                 {{"url", QStringLiteral("http://127.0.0.1:%1/").arg(sitePort)}}, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    PageRow row;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     row = view().rows.value(lineC + " 1");
                     return !row.cells.value("site").isEmpty();
                 },
                 20000),
             qPrintable(QString::fromUtf8(apiAnswer(sitePort))));
    QCOMPARE(row.cells.value("name"), QStringLiteral("Incomer"));
    QCOMPARE(row.cells.value("location"), QStringLiteral("Panel A"));
    QCOMPARE(row.cells.value("site"), QStringLiteral("differs: current_ratio 40 (file: 50)"));
    QCOMPARE(siteColumnsShown(), QStringLiteral("[true,true,true]"));
    QCOMPARE(browser.evaluate(QStringLiteral("document.querySelector('#meters td.site').className"),
                              error),
             QStringLiteral("site differs"));
}

void TestStatusPage::cleanup()
{
    QStringList complaints;
    for (const QJsonObject &event : browser.takeEvents())
        for (const char *method : ComplaintEvents)
            if (event.value("method").toString() == QLatin1String(method))
                complaints << QString::fromUtf8(
                    QJsonDocument(event).toJson(QJsonDocument::Compact));
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
}

QTEST_GUILESS_MAIN(TestStatusPage)
#include "tst_statuspage.moc"
