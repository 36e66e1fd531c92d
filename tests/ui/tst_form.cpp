// The main window form as setupUi/retranslateUi build it, checked on a plain
// QMainWindow: widget tree, layout positions, creation order, properties and
// the fixed Chinese texts. Other screens find their widgets by these names, so
// a renamed or moved widget breaks them silently; this test catches it first.
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QSplitter>
#include <QtTest>

#include <functional>

namespace {

// Each entry describes one widget: its object name, exact class, and the object name of its
// parent. The name doubles as the data tag in widgetTree.
struct TreeEntry
{
    const char *name;
    const char *className;
    // The parent is the scroll area for its content widget. QScrollArea moves that widget onto its
    // viewport, so widgetTree checks widget() instead of parentWidget().
    const char *parent;
    // The layout holding the widget; null for splitter children and for the
    // scroll area's widget.
    const char *layout;
    // Grid cell and span; for a box layout or a splitter only `row` counts, as
    // the index among the layout's items or the splitter's widgets.
    int row, column, rowSpan, columnSpan;
};

// Within each group, the table order is the expected creation and layout order, which
// creationOrder_data takes from here. That is why labelCurrentAddress, in grid row 11, comes after
// deviceInfoButton in row 12.
const TreeEntry tree[] = {
    {"centralWidget", "QWidget", "MainWindow", nullptr, -1, -1, 0, 0},
    {"mainSplitter", "QSplitter", "centralWidget", "horizontalLayout", 0, -1, 0, 0},
    {"leftSplitter", "QSplitter", "mainSplitter", nullptr, 0, -1, 0, 0},
    {"topSplitter", "QSplitter", "leftSplitter", nullptr, 0, -1, 0, 0},
    {"textEditRegularData", "QTextEdit", "topSplitter", nullptr, 0, -1, 0, 0},
    {"textEditEnergyData", "QTextEdit", "topSplitter", nullptr, 1, -1, 0, 0},
    {"textEditContinuousData", "QTableWidget", "leftSplitter", nullptr, 1, -1, 0, 0},
    {"controlScroll", "QScrollArea", "mainSplitter", nullptr, 1, -1, 0, 0},
    {"controlPanel", "QWidget", "controlScroll", nullptr, -1, -1, 0, 0},
    {"labelLanguage", "QLabel", "controlPanel", "languageLayout", 0, -1, 0, 0},
    {"comboBoxLanguage", "QComboBox", "controlPanel", "languageLayout", 1, -1, 0, 0},
    {"groupComm", "QGroupBox", "controlPanel", "controlLayout", 1, -1, 0, 0},
    {"comboBoxPort", "QComboBox", "groupComm", "gridComm", 0, 0, 1, 1},
    {"comboBoxBaudRate", "QComboBox", "groupComm", "gridComm", 0, 1, 1, 1},
    {"labelAddress", "QLabel", "groupComm", "gridComm", 1, 0, 1, 1},
    {"comboReadAddress", "QComboBox", "groupComm", "gridComm", 1, 1, 1, 1},
    {"connectButton", "QPushButton", "groupComm", "gridComm", 2, 0, 1, 1},
    {"disconnectButton", "QPushButton", "groupComm", "gridComm", 2, 1, 1, 1},
    {"readAddressButton", "QPushButton", "groupComm", "gridComm", 3, 0, 1, 1},
    {"setAddressButton", "QPushButton", "groupComm", "gridComm", 3, 1, 1, 1},
    {"readAllButton", "QPushButton", "groupComm", "gridComm", 4, 0, 1, 1},
    {"testEnergyButton", "QPushButton", "groupComm", "gridComm", 4, 1, 1, 1},
    {"labelInterval", "QLabel", "groupComm", "gridComm", 5, 0, 1, 1},
    {"spinBoxInterval", "QDoubleSpinBox", "groupComm", "gridComm", 5, 1, 1, 1},
    {"labelStartAddress", "QLabel", "groupComm", "gridComm", 6, 0, 1, 1},
    {"spinBoxStartAddress", "QSpinBox", "groupComm", "gridComm", 6, 1, 1, 1},
    {"labelEndAddress", "QLabel", "groupComm", "gridComm", 7, 0, 1, 1},
    {"spinBoxEndAddress", "QSpinBox", "groupComm", "gridComm", 7, 1, 1, 1},
    {"startContinuousButton", "QPushButton", "groupComm", "gridComm", 8, 0, 1, 1},
    {"stopContinuousButton", "QPushButton", "groupComm", "gridComm", 8, 1, 1, 1},
    {"checkBoxCycleRead", "QCheckBox", "groupComm", "gridComm", 9, 0, 1, 2},
    {"exportButton", "QPushButton", "groupComm", "gridComm", 10, 0, 1, 1},
    {"readDataButton", "QPushButton", "groupComm", "gridComm", 10, 1, 1, 1},
    {"labelCurrentAddressTitle", "QLabel", "groupComm", "gridComm", 11, 0, 1, 1},
    {"deviceInfoButton", "QPushButton", "groupComm", "gridComm", 12, 0, 1, 2},
    {"labelCurrentAddress", "QLabel", "groupComm", "gridComm", 11, 1, 1, 1},
    {"groupAlarm", "QGroupBox", "controlPanel", "controlLayout", 2, -1, 0, 0},
    {"labelAlarmParam", "QLabel", "groupAlarm", "gridAlarm", 0, 0, 1, 1},
    {"comboAlarmParamSelect", "QComboBox", "groupAlarm", "gridAlarm", 0, 1, 1, 1},
    {"labelAlarmUpper", "QLabel", "groupAlarm", "gridAlarm", 1, 0, 1, 1},
    {"editAlarmUpperLimit", "QLineEdit", "groupAlarm", "gridAlarm", 1, 1, 1, 1},
    {"labelAlarmLower", "QLabel", "groupAlarm", "gridAlarm", 2, 0, 1, 1},
    {"editAlarmLowerLimit", "QLineEdit", "groupAlarm", "gridAlarm", 2, 1, 1, 1},
    {"labelAlarmDelay", "QLabel", "groupAlarm", "gridAlarm", 3, 0, 1, 1},
    {"editAlarmDelay", "QLineEdit", "groupAlarm", "gridAlarm", 3, 1, 1, 1},
    {"labelZeroAlarm", "QLabel", "groupAlarm", "gridAlarm", 4, 0, 1, 1},
    {"comboZeroAlarm", "QComboBox", "groupAlarm", "gridAlarm", 4, 1, 1, 1},
    {"labelFlash", "QLabel", "groupAlarm", "gridAlarm", 5, 0, 1, 1},
    {"comboDisplayFlash", "QComboBox", "groupAlarm", "gridAlarm", 5, 1, 1, 1},
    {"readAlarmButton", "QPushButton", "groupAlarm", "gridAlarm", 6, 0, 1, 1},
    {"setAlarmButton", "QPushButton", "groupAlarm", "gridAlarm", 6, 1, 1, 1},
    {"labelAlarmScale", "QLabel", "groupAlarm", "gridAlarm", 7, 0, 1, 2},
    {"groupRatioEnergy", "QGroupBox", "controlPanel", "controlLayout", 3, -1, 0, 0},
    {"readRatioButton", "QPushButton", "groupRatioEnergy", "gridRatioEnergy", 0, 0, 1, 1},
    {"setRatioButton", "QPushButton", "groupRatioEnergy", "gridRatioEnergy", 0, 1, 1, 1},
    {"labelCurrentRatioTitle", "QLabel", "groupRatioEnergy", "gridRatioEnergy", 1, 0, 1, 1},
    {"labelCurrentRatio", "QLabel", "groupRatioEnergy", "gridRatioEnergy", 1, 1, 1, 1},
    {"labelVoltageRatioTitle", "QLabel", "groupRatioEnergy", "gridRatioEnergy", 2, 0, 1, 1},
    {"labelVoltageRatio", "QLabel", "groupRatioEnergy", "gridRatioEnergy", 2, 1, 1, 1},
    {"labelEnergyControlTitle", "QLabel", "groupRatioEnergy", "gridRatioEnergy", 3, 0, 1, 1},
    {"comboEnergyControl", "QComboBox", "groupRatioEnergy", "gridRatioEnergy", 3, 1, 1, 1},
    {"readEnergyControlButton", "QPushButton", "groupRatioEnergy", "gridRatioEnergy", 4, 0, 1, 1},
    {"setEnergyControlButton", "QPushButton", "groupRatioEnergy", "gridRatioEnergy", 4, 1, 1, 1},
    {"statusBar", "QStatusBar", "MainWindow", nullptr, -1, -1, 0, 0},
};

struct PropertyEntry
{
    const char *name;
    const char *property;
    QVariant value;
};

// Enum and flag properties read back as int.
const QList<PropertyEntry> &statedProperties()
{
    // Built once on first use. QSize covers both minimum and maximum sizes, and QWIDGETSIZE_MAX
    // stands for an unbounded height.
    static const QList<PropertyEntry> list = {
        {"textEditRegularData", "minimumSize", QSize(360, 240)},
        {"textEditRegularData", "readOnly", true},
        {"textEditEnergyData", "minimumSize", QSize(240, 240)},
        {"textEditEnergyData", "readOnly", true},
        {"textEditContinuousData", "minimumSize", QSize(0, 200)},
        {"mainSplitter", "orientation", int(Qt::Horizontal)},
        {"mainSplitter", "childrenCollapsible", false},
        {"leftSplitter", "orientation", int(Qt::Vertical)},
        {"leftSplitter", "childrenCollapsible", false},
        {"topSplitter", "orientation", int(Qt::Horizontal)},
        {"topSplitter", "childrenCollapsible", false},
        {"controlScroll", "minimumSize", QSize(340, 0)},
        {"controlScroll", "maximumSize", QSize(420, QWIDGETSIZE_MAX)},
        {"controlScroll", "widgetResizable", true},
        {"comboBoxLanguage", "minimumSize", QSize(150, 0)},
        {"labelCurrentAddress", "alignment", int(Qt::AlignCenter)},
        {"labelAlarmScale", "wordWrap", true},
        {"labelAlarmScale", "styleSheet", QStringLiteral("color:#666;")},
        {"labelCurrentRatio", "frameShape", int(QFrame::StyledPanel)},
        {"labelCurrentRatio", "alignment", int(Qt::AlignCenter)},
        {"labelVoltageRatio", "frameShape", int(QFrame::StyledPanel)},
        {"labelVoltageRatio", "alignment", int(Qt::AlignCenter)},
    };
    return list;
}

// A linear search needing an exact match on both the widget name and the property name.
// unstatedPropertiesStayDefault uses it to skip default checks for properties the form sets.
bool isStated(const QString &name, const char *property)
{
    for (const PropertyEntry &entry : statedProperties()) {
        if (name == QLatin1String(entry.name) && qstrcmp(property, entry.property) == 0)
            return true;
    }
    return false;
}

} // namespace

// setupUi runs once, and every test reads the same form. fixedTexts changes texts and restores
// them through retranslateUi, so later tests see the form unchanged.
class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void window();
    void keepsExistingObjectName();
    void widgetTree_data();
    void widgetTree();
    void noUnlistedWidgets();
    void creationOrder_data();
    void creationOrder();
    void layouts_data();
    void layouts();
    void spacers_data();
    void spacers();
    void statedProperties_data();
    void statedProperties();
    void unstatedPropertiesStayDefault();
    void fixedTexts_data();
    void fixedTexts();

private:
    QObject *named(const QString &name) const;

    // A plain QMainWindow, so only what setupUi builds is under test.
    QMainWindow mainWindow;
    Ui::MainWindow ui;
};

void TestForm::initTestCase()
{
    ui.setupUi(&mainWindow);
}

// findChildren searches only below the window, so the window's own name is mapped to the window
// itself.
QObject *TestForm::named(const QString &name) const
{
    if (name == QLatin1String("MainWindow"))
        return const_cast<QMainWindow *>(&mainWindow);
    const QList<QObject *> found = mainWindow.findChildren<QObject *>(name);
    // Null when the name is missing or used more than once, so a duplicated name fails the
    // callers' QVERIFY.
    return found.size() == 1 ? found.first() : nullptr;
}

void TestForm::window()
{
    QCOMPARE(mainWindow.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(mainWindow.size(), QSize(1360, 860));
    QCOMPARE(mainWindow.minimumSize(), QSize(1024, 700));
    QCOMPARE(mainWindow.centralWidget(), ui.centralWidget);
    QCOMPARE(mainWindow.statusBar(), ui.statusBar);
    QVERIFY(ui.controlPanel);
    // The control panel must be the scroll area's content widget, not just a child somewhere below
    // it.
    QCOMPARE(ui.controlScroll->widget(), ui.controlPanel);
}

// A window that already has an object name must keep it after setupUi; only an unnamed window gets
// the form's name.
void TestForm::keepsExistingObjectName()
{
    QMainWindow other;
    other.setObjectName(QStringLiteral("otherWindow"));
    Ui::MainWindow otherUi;
    otherUi.setupUi(&other);
    QCOMPARE(other.objectName(), QStringLiteral("otherWindow"));
}

// A null layout name becomes an empty string here, which widgetTree reads as not in a layout.
void TestForm::widgetTree_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rowSpan");
    QTest::addColumn<int>("columnSpan");
    for (const TreeEntry &e : tree) {
        QTest::newRow(e.name) << QString::fromLatin1(e.className) << QString::fromLatin1(e.parent)
                              << QString::fromLatin1(e.layout) << e.row << e.column << e.rowSpan
                              << e.columnSpan;
    }
}

void TestForm::widgetTree()
{
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QString, layout);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, rowSpan);
    QFETCH(int, columnSpan);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // Exactly one widget may carry the name; named() alone would only return null for a duplicate.
    QCOMPARE(mainWindow.findChildren<QWidget *>(name).size(), 1);
    auto *widget = qobject_cast<QWidget *>(named(name));
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);

    auto *parentWidget = qobject_cast<QWidget *>(named(parent));
    QVERIFY(parentWidget);
    if (auto *scroll = qobject_cast<QScrollArea *>(parentWidget))
        QCOMPARE(scroll->widget(), widget);
    else
        QCOMPARE(widget->parentWidget(), parentWidget);

    // Without a layout, only splitter children have a position to check. Their index must equal
    // row. The central widget, the status bar and the scroll area's widget stop after the parent
    // check.
    if (layout.isEmpty()) {
        if (auto *splitter = qobject_cast<QSplitter *>(parentWidget))
            QCOMPARE(splitter->indexOf(widget), row);
        return;
    }
    auto *owner = qobject_cast<QLayout *>(named(layout));
    QVERIFY(owner);
    const int index = owner->indexOf(widget);
    QVERIFY(index >= 0);
    if (auto *grid = qobject_cast<QGridLayout *>(owner)) {
        int r = -1, c = -1, rs = -1, cs = -1;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        QCOMPARE(QVector<int>({r, c, rs, cs}), QVector<int>({row, column, rowSpan, columnSpan}));
        // An alignment of 0 means no alignment was set on the grid item, so the widget fills its
        // cell.
        QCOMPARE(int(grid->itemAt(index)->alignment()), 0);
    } else {
        // In a box layout, row is the item index, spacers included.
        QCOMPARE(index, row);
    }
}

void TestForm::noUnlistedWidgets()
{
    QStringList listed;
    for (const TreeEntry &e : tree)
        listed << QString::fromLatin1(e.name);
    // Qt names the internals of compound widgets "qt_..." or leaves them unnamed.
    QStringList extra;
    // Any named widget missing from the tree fails, and the failure shows its name.
    for (const QWidget *widget : mainWindow.findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !listed.contains(name))
            extra << name;
    }
    QCOMPARE(extra, QStringList());
}

void TestForm::creationOrder_data()
{
    QTest::addColumn<QStringList>("children");
    // The status bar is a child of the window, so mainSplitter is the central widget's only named
    // child.
    QTest::newRow("centralWidget") << QStringList{"mainSplitter"};
    // Splitters reorder their children when widgets are added; their order is
    // checked through QSplitter::indexOf in widgetTree.
    QTest::newRow("controlPanel") << QStringList{"labelLanguage", "comboBoxLanguage", "groupComm",
                                                 "groupAlarm", "groupRatioEnergy"};
    for (const char *group : {"groupComm", "groupAlarm", "groupRatioEnergy"}) {
        QStringList children;
        for (const TreeEntry &e : tree) {
            if (qstrcmp(e.parent, group) == 0)
                children << QString::fromLatin1(e.name);
        }
        QTest::newRow(group) << children;
    }
}

void TestForm::creationOrder()
{
    QFETCH(QStringList, children);
    auto *container = qobject_cast<QWidget *>(named(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(container);

    // QObject keeps children in creation order.
    QStringList created;
    // Only named widgets count. Layouts and unnamed or qt_ internals are skipped.
    for (const QObject *child : container->children()) {
        const QString name = child->objectName();
        if (child->isWidgetType() && !name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            created << name;
    }
    QCOMPARE(created, children);

    // Widgets are added to their layout as they are created.
    if (QLayout *layout = container->layout()) {
        QStringList added;
        // Nested layouts are walked in place, and spacers are neither widgets nor layouts, so they
        // are skipped. For controlPanel, languageLayout at index 0 flattens to labelLanguage and
        // comboBoxLanguage, followed by the three groups.
        std::function<void(QLayout *)> collect = [&](QLayout *l) {
            for (int i = 0; i < l->count(); ++i) {
                QLayoutItem *item = l->itemAt(i);
                if (item->widget())
                    added << item->widget()->objectName();
                else if (item->layout())
                    collect(item->layout());
            }
        };
        collect(layout);
        QCOMPARE(added, children);
    }
}

// owner names the widget that holds the layout, or the layout it is nested in. For box layouts,
// the horizontal spacing column is the spacing and the vertical one is not compared.
void TestForm::layouts_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("horizontalSpacing");
    QTest::addColumn<int>("verticalSpacing");
    // -1: margins left to the style.
    QTest::addColumn<int>("margin");
    QTest::newRow("horizontalLayout") << "QHBoxLayout"
                                      << "centralWidget" << 4 << 4 << 4;
    QTest::newRow("controlLayout") << "QVBoxLayout"
                                   << "controlPanel" << 4 << 4 << 2;
    QTest::newRow("languageLayout") << "QHBoxLayout"
                                    << "controlLayout" << 6 << 6 << 0;
    QTest::newRow("gridComm") << "QGridLayout"
                              << "groupComm" << 6 << 2 << -1;
    QTest::newRow("gridAlarm") << "QGridLayout"
                               << "groupAlarm" << 6 << 2 << -1;
    QTest::newRow("gridRatioEnergy") << "QGridLayout"
                                     << "groupRatioEnergy" << 6 << 2 << -1;
}

void TestForm::layouts()
{
    QFETCH(QString, className);
    QFETCH(QString, owner);
    QFETCH(int, horizontalSpacing);
    QFETCH(int, verticalSpacing);
    QFETCH(int, margin);

    auto *layout = qobject_cast<QLayout *>(named(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(layout);
    QCOMPARE(QString::fromLatin1(layout->metaObject()->className()), className);

    QObject *ownerObject = named(owner);
    // A widget owner must hold this layout as its top-level layout. A layout owner must hold it as
    // a child at item 0, ahead of the widgets added after it.
    if (auto *widget = qobject_cast<QWidget *>(ownerObject)) {
        QCOMPARE(widget->layout(), layout);
    } else {
        auto *parentLayout = qobject_cast<QLayout *>(ownerObject);
        QVERIFY(parentLayout);
        QCOMPARE(layout->parent(), parentLayout);
        QCOMPARE(parentLayout->indexOf(layout), 0);
    }

    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        QCOMPARE(grid->horizontalSpacing(), horizontalSpacing);
        QCOMPARE(grid->verticalSpacing(), verticalSpacing);
    } else {
        QCOMPARE(layout->spacing(), horizontalSpacing);
    }
    // A margin of -1 leaves the style's margins unchecked.
    if (margin >= 0)
        QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
}

// Each spacer is the last item of its layout. languageLayout holds the label at 0, the combo box
// at 1 and the spacer at 2. controlLayout holds languageLayout at 0, the groups at 1 to 3 and the
// spacer at 4.
void TestForm::spacers_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("index");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("horizontalPolicy");
    QTest::addColumn<int>("verticalPolicy");
    QTest::newRow("language row") << "languageLayout" << 2 << QSize(40, 20)
                                  << int(QSizePolicy::Expanding) << int(QSizePolicy::Minimum);
    QTest::newRow("below the groups") << "controlLayout" << 4 << QSize(20, 10)
                                      << int(QSizePolicy::Minimum) << int(QSizePolicy::Expanding);
}

void TestForm::spacers()
{
    QFETCH(QString, layout);
    QFETCH(int, index);
    QFETCH(QSize, size);
    QFETCH(int, horizontalPolicy);
    QFETCH(int, verticalPolicy);

    auto *owner = qobject_cast<QLayout *>(named(layout));
    QVERIFY(owner);
    // The count must be index + 1, which pins the spacer to the end with nothing after it.
    QCOMPARE(owner->count(), index + 1);
    QSpacerItem *spacer = owner->itemAt(index)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), size);
    QCOMPARE(int(spacer->sizePolicy().horizontalPolicy()), horizontalPolicy);
    QCOMPARE(int(spacer->sizePolicy().verticalPolicy()), verticalPolicy);
}

void TestForm::statedProperties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    // The leading :: selects the free function. Inside a member function, the unqualified name
    // would find the slot of the same name.
    for (const PropertyEntry &e : ::statedProperties()) {
        // Tags read like mainSplitter.orientation, so a failure names both the widget and the
        // property.
        QTest::addRow("%s.%s", e.name, e.property)
            << QString::fromLatin1(e.name) << QByteArray(e.property) << e.value;
    }
}

void TestForm::statedProperties()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QObject *object = named(name);
    QVERIFY(object);
    QCOMPARE(object->property(property.constData()), value);
}

void TestForm::unstatedPropertiesStayDefault()
{
    // A default-constructed QLabel supplies the reference alignment and frame shape instead of
    // fixed values.
    const QLabel plainLabel;
    // Every widget in the tree is checked; those not found fail with their name as the message.
    for (const TreeEntry &e : tree) {
        const QString name = QString::fromLatin1(e.name);
        auto *widget = qobject_cast<QWidget *>(named(name));
        QVERIFY2(widget, e.name);
        const QByteArray context = name.toLatin1();
        QVERIFY2(widget->toolTip().isEmpty(), context);
        QVERIFY2(widget->statusTip().isEmpty(), context);
        QVERIFY2(widget->whatsThis().isEmpty(), context);
        // A property is checked against its default only when statedProperties does not set it for
        // that widget.
        if (!isStated(name, "styleSheet"))
            QVERIFY2(widget->styleSheet().isEmpty(), context);
        if (!isStated(name, "minimumSize"))
            QVERIFY2(widget->minimumSize() == QSize(0, 0), context);
        if (!isStated(name, "maximumSize"))
            QVERIFY2(widget->maximumSize() == QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), context);
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            QVERIFY2(edit->placeholderText().isEmpty(), context);
            QVERIFY2(!edit->validator(), context);
        }
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            QVERIFY2(button->icon().isNull(), context);
            QVERIFY2(button->shortcut().isEmpty(), context);
        }
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (!isStated(name, "alignment"))
                QVERIFY2(label->alignment() == plainLabel.alignment(), context);
            if (!isStated(name, "wordWrap"))
                QVERIFY2(!label->wordWrap(), context);
            if (!isStated(name, "frameShape"))
                QVERIFY2(label->frameShape() == plainLabel.frameShape(), context);
        }
    }
}

void TestForm::fixedTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");
    // Each object name appears once, so the names are unique data tags. property is windowTitle
    // for the window, title for the groups and text for everything else.
    const struct
    {
        const char *name, *property, *text;
    } texts[] = {
        {"MainWindow", "windowTitle", "TM8215C 上位机"},
        {"groupComm", "title", "通信与召测"},
        {"groupAlarm", "title", "报警设置"},
        {"groupRatioEnergy", "title", "倍率与电能"},
        {"connectButton", "text", "连接设备"},
        {"disconnectButton", "text", "断开设备"},
        {"readAddressButton", "text", "读取地址"},
        {"setAddressButton", "text", "设置地址"},
        {"readAllButton", "text", "常规数据"},
        {"testEnergyButton", "text", "电能数据"},
        {"startContinuousButton", "text", "开始召测"},
        {"stopContinuousButton", "text", "结束召测"},
        {"exportButton", "text", "导出数据"},
        {"readDataButton", "text", "待机"},
        {"labelAddress", "text", "地址"},
        {"labelInterval", "text", "周期间隔时间（s）"},
        {"labelStartAddress", "text", "起始地址"},
        {"labelEndAddress", "text", "结束地址"},
        {"labelCurrentAddressTitle", "text", "当前地址"},
        {"labelLanguage", "text", "语言"},
        {"checkBoxCycleRead", "text", "循环读取"},
        {"labelAlarmParam", "text", "报警参数"},
        {"labelAlarmUpper", "text", "报警上限值"},
        {"labelAlarmLower", "text", "报警下限值"},
        {"labelAlarmDelay", "text", "延时"},
        {"labelZeroAlarm", "text", "零值报警设置"},
        {"labelFlash", "text", "报警数码管闪烁控制"},
        {"readAlarmButton", "text", "读取报警参数"},
        {"setAlarmButton", "text", "设置报警参数"},
        {"labelCurrentRatioTitle", "text", "电流倍率"},
        {"labelVoltageRatioTitle", "text", "电压倍率"},
        {"labelEnergyControlTitle", "text", "有功电能"},
        {"readRatioButton", "text", "读取倍率"},
        {"setRatioButton", "text", "设置倍率"},
        {"readEnergyControlButton", "text", "读取电能设置"},
        {"setEnergyControlButton", "text", "应用电能设置"},
        {"deviceInfoButton", "text", "读设备信息"},
        {"labelCurrentAddress", "text", "1"},
        {"labelAlarmScale", "text", "填原始值"},
        {"labelCurrentRatio", "text", "1"},
        {"labelVoltageRatio", "text", "1"},
    };
    for (const auto &t : texts) {
        // The literals are UTF-8 in the source, so fromUtf8 decodes them. fromLatin1 would garble
        // the Chinese texts.
        QTest::newRow(t.name) << QString::fromLatin1(t.name) << QByteArray(t.property)
                              << QString::fromUtf8(t.text);
    }
}

void TestForm::fixedTexts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);
    QObject *object = named(name);
    QVERIFY(object);
    QCOMPARE(object->property(property.constData()).toString(), text);

    // retranslateUi alone must bring the text back, as it does after a reset.
    object->setProperty(property.constData(), QStringLiteral("-"));
    ui.retranslateUi(&mainWindow);
    QCOMPARE(object->property(property.constData()).toString(), text);
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"
