// Cell texts the fuzzer (fuzz/fuzz_xlsxcells) found mishandled, replayed
// through the number rule and the sheet they end up in.
#include "export/xlsxwriter.h"

#include <QXmlStreamReader>
#include <QtTest>

class TestXlsxCellRegressions : public QObject
{
    Q_OBJECT

private slots:
    void nonFiniteTextsStayStrings_data();
    void nonFiniteTextsStayStrings();
};

void TestXlsxCellRegressions::nonFiniteTextsStayStrings_data()
{
    QTest::addColumn<QString>("text");

    // QString::toDouble reads all of these as a double with ok set; the sheet
    // used to get <v>inf</v> and <v>nan</v>, which no number cell can hold.
    QTest::newRow("inf") << "inf";
    QTest::newRow("-inf") << "-inf";
    QTest::newRow("+inf") << "+inf";
    QTest::newRow("nan") << "nan";
    QTest::newRow("NaN") << "NaN";
    QTest::newRow("INF with blanks") << " INF ";
}

void TestXlsxCellRegressions::nonFiniteTextsStayStrings()
{
    QFETCH(QString, text);

    QString value = QStringLiteral("untouched");
    QVERIFY(!numericCellValue(text, &value));
    QCOMPARE(value, QStringLiteral("untouched"));

    // In the sheet the text comes back as an inline string, character for
    // character, beside a real number in the same row that stays a number.
    const QByteArray sheet = xlsxWorksheetXml({}, {}, {{text, QStringLiteral("1e3")}});
    QXmlStreamReader reader(sheet);
    QStringList types;
    QStringList contents;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("c"))
            types.append(reader.attributes().value("t").toString());
        else if (reader.isStartElement() &&
                 (reader.name() == QLatin1String("t") || reader.name() == QLatin1String("v")))
            contents.append(reader.readElementText());
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(types, (QStringList{QStringLiteral("inlineStr"), QString()}));
    QCOMPARE(contents, (QStringList{text, QStringLiteral("1000")}));
}

QTEST_APPLESS_MAIN(TestXlsxCellRegressions)
#include "tst_xlsxcellregressions.moc"
