// Every page's controls against the font they are drawn in, in the normal and the advanced view:
// nothing squashed, clipped or outside its box. Screenshots of each page and view land in the
// artefacts folder for a look by eye.
#include <QDir>
#include <QTabWidget>

#include "layout_check.h"
#include "panel/about.h"
#include "panel/save.h"
#include "panel_fixture.h"

namespace {

using Layout = PanelTest;

TEST_F(Layout, EveryPageFitsItsFontInEveryView) {
    QDir().mkpath(QStringLiteral(ZT7_ARTEFACTS_DIR));
    const struct {
        const char* name;
        bool advanced;
        int port; // the connection page shows the serial options for COM ports, the USB ones for 9
    } views[] = {{"normal", false, 1}, {"normal-usb", false, 9}, {"advanced", true, 9}};
    for (const auto& v : views) {
        (*Driver)["Sense.Advanced"]->SetValueBool(v.advanced);
        (*Driver)["DeWiggle.Advanced"]->SetValueBool(v.advanced);
        (*Driver)["Comm.Advanced"]->SetValueBool(v.advanced);
        (*Driver)["Comm.Port"]->SetValueInt(v.port);
        Tick(2);
        for (int i = 0; i < Main->PageMain->count(); ++i) {
            Show(Main->PageMain->widget(i));
            const std::string page = Main->PageMain->widget(i)->objectName().toStdString();
            EXPECT_TRUE(layoutcheck::Faults(Main.get()).empty())
                << page << " (" << v.name
                << "):" << layoutcheck::Join(layoutcheck::Faults(Main.get()));
            Main->grab().save(QStringLiteral(ZT7_ARTEFACTS_DIR "/layout-%1-%2.png")
                                  .arg(QString::fromStdString(page), QString::fromLatin1(v.name)));
        }
    }
    EXPECT_GE(Main->PageMain->width(), 480);
    EXPECT_GE(Main->PageMain->height(), 360);

    for (QDialog* d : {static_cast<QDialog*>(Main->About), static_cast<QDialog*>(Main->Save)}) {
        d->show();
        QApplication::processEvents();
        EXPECT_TRUE(layoutcheck::Faults(d).empty())
            << d->objectName().toStdString() << ":" << layoutcheck::Join(layoutcheck::Faults(d));
        d->grab().save(QStringLiteral(ZT7_ARTEFACTS_DIR "/layout-%1.png").arg(d->objectName()));
        d->hide();
    }
}

} // namespace
