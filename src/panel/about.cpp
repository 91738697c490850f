#include "panel/about.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "panel/controls.h"

TNXGF7_About::TNXGF7_About(QWidget* parent, const std::string& folder)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FFolder(folder) {
    setObjectName(QStringLiteral("NXGF7_About"));
    setWindowTitle(tr("バージョン情報"));
    setFont(zt7::UiFont());
    const QString lines[8] = {QStringLiteral("ZT7 0.0.87 Controller"),
                              QString(),
                              QStringLiteral("Vantrel Distribution Japan K.K."),
                              QStringLiteral("2-14-3 Shiba Daimon"),
                              QStringLiteral("Minato-ku, Tokyo"),
                              QStringLiteral("105-0012"),
                              QStringLiteral("Japan"),
                              QStringLiteral("Tel. +81 3 0000 0000")};
    // Lines 16 pixels apart with the classic font, or as high as the bold text needs; the button
    // 8 pixels below the last line at the latest, the box 291 x 180 or what it takes.
    const QFontMetrics fm(zt7::BoldFont(13));
    const int lineHeight = std::max(16, fm.height());
    int width = 291;
    for (const QString& l : lines) width = std::max(width, fm.horizontalAdvance(l) + 16);
    for (int i = 0; i < 8; ++i) {
        Label[i] = new QLabel(lines[i], this);
        Label[i]->setGeometry(0, i * lineHeight, width, lineHeight);
        Label[i]->setAlignment(Qt::AlignCenter);
        Label[i]->setFont(zt7::BoldFont(13));
    }
    OKButton = new QPushButton(tr("OK"), this);
    const QSize button = zt7::AtLeast(OKButton, {81, 33});
    const int buttonTop = std::max(136, 8 * lineHeight + 8);
    OKButton->setGeometry((width - button.width()) / 2, buttonTop, button.width(), button.height());
    setFixedSize(width, std::max(180, buttonTop + button.height() + 11));
    itsOverlayImage = new QLabel(this);
    itsOverlayImage->setGeometry(0, 0, width - 1, height());
    itsOverlayImage->setScaledContents(true);
    itsOverlayImage->hide();
    QObject::connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

    const QString file = QString::fromStdString(FFolder + "ZT7_ABOUT.BMP");
    QPixmap pm;
    if (QFileInfo::exists(file) && pm.load(file) && pm.width() > 16) {
        itsOverlayImage->setPixmap(pm);
        itsOverlayImage->show();
    }
    // The button stays usable above the picture.
    itsOverlayImage->raise();
    OKButton->raise();
}

void TNXGF7_About::OKButtonClick() { hide(); }
