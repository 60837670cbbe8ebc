#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Morvane_GlobalsPlugin)

QUICK_TEST_MAIN(ui_globals)
