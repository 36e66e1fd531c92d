// tm8215c-exporter: polls TM8215C meters on one or more serial lines and
// serves them, unattended, to Prometheus (/metrics), as JSON (/api/meters),
// on a status page (/) and, with --mqtt, to an MQTT broker with Home
// Assistant discovery.
#include "exporteroptions.h"
#include "fleetline.h"
#include "metricsserver.h"
#include "metricsstore.h"
#include "mqttpublisher.h"
#include "terminal/exitcode.h"
#include "terminal/interruptwatch.h"
#include "terminal/terminaloutput.h"
#include "texts/languagestate.h"

#include <QCoreApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tm8215c-exporter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TM8215C_VERSION));
    installMessageHandler();
    // The exporter speaks English only: its journal, and the wiring check's
    // messages, which come from the catalogue whose source texts are Chinese.
    LanguageState::instance().setEnglish(true);

    ExporterOptions options;
    const int parsed = parseExporterOptions(QCoreApplication::arguments(), options);
    if (parsed >= 0)
        return parsed;

    MetricsStore store;
    QList<FleetLine *> lines;
    for (const LineConfig &config : qAsConst(options.lines)) {
        lines << new FleetLine(config, options.timing, &store, systemPorts, &app);
        // Its journal: stderr, one line an event, in the program's name.
        QObject::connect(lines.last(), &FleetLine::reported, &app, &printError);
    }

    std::unique_ptr<MqttPublisher> mqtt;
    if (options.mqtt.enabled()) {
        int meters = 0;
        for (const LineConfig &config : qAsConst(options.lines))
            meters += config.addresses.size();
        mqtt = std::make_unique<MqttPublisher>(options.mqtt, meters);
        // Never plain text where TLS was asked for, nor anonymous where a
        // user was given: a setting the library refuses ends the start.
        if (!mqtt->problem().isEmpty()) {
            printError(QStringLiteral("MQTT %1: %2").arg(options.mqtt.url(), mqtt->problem()));
            return ExitUsage;
        }
        store.setServiceMetrics([publisher = mqtt.get()] { return publisher->metricsText(); });
        for (FleetLine *line : qAsConst(lines))
            QObject::connect(line, &FleetLine::published, mqtt.get(), &MqttPublisher::publishMeter);
    }

    MetricsServer server(&store);
    QString error;
    if (!server.start(options.listenHost, options.listenPort, error)) {
        // The library's reason names a port at most: say which option and
        // which address, as a usage error would.
        const QString host = options.listenHost.contains(QLatin1Char(':'))
                                 ? QStringLiteral("[%1]").arg(options.listenHost)
                                 : options.listenHost;
        printError(QStringLiteral("cannot listen on %1:%2 (--listen): %3")
                       .arg(host)
                       .arg(options.listenPort)
                       .arg(error));
        return ExitPort;
    }
    // The address really listened on: with port 0 the kernel picks the port.
    standardError() << QStringLiteral("%1: serving http://%2/metrics for %3 line(s)")
                           .arg(QCoreApplication::applicationName(), server.boundAddress())
                           .arg(lines.size())
                    << Qt::endl;
    for (FleetLine *line : qAsConst(lines))
        line->start();
    // Only once it serves: an exporter that cannot start never says online.
    if (mqtt)
        mqtt->start();

    // systemd stops a service with SIGTERM: end between two events.
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &app, &QCoreApplication::quit);
    const int code = app.exec();
    server.stop();
    if (mqtt)
        mqtt->stop();
    return code;
}
