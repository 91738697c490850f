#include "panel/save.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "panel/controls.h"

TNXGF7_Save::TNXGF7_Save(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("NXGF7_Save"));
    setWindowTitle(tr("NX7 Save"));
    setFont(zt7::UiFont());
    // The classic 232 x 93 box, grown to what the font needs: a 17-pixel spacer, two centred
    // lines, the buttons 9 pixels below them.
    const QFontMetrics fm(font());
    const QString line1 = tr("設定の変更が完了しました");
    const QString line2 = tr("変更された設定を保存しますか？");
    const int lineHeight = std::max(16, fm.height());
    CancelButton = new QPushButton(tr("キャンセル"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    OKButton = new QPushButton(tr("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    const QSize button = zt7::AtLeast(CancelButton, {81, 25}).expandedTo(zt7::AtLeast(OKButton, {81, 25}));
    const int width = std::max({232, fm.horizontalAdvance(line1) + 32, fm.horizontalAdvance(line2) + 32,
                                2 * button.width() + 70});
    Spacer = new QLabel(this);
    Spacer->setGeometry(0, 0, width, 17);
    Label1 = new QLabel(line1, this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 17, width, lineHeight);
    Label2 = new QLabel(line2, this);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(0, 17 + lineHeight, width, lineHeight);
    const int buttonTop = 17 + 2 * lineHeight + 9;
    const int gap = width - 2 * button.width() - 48;  // 24 at either side, the rest between
    CancelButton->setGeometry(24, buttonTop, button.width(), button.height());
    OKButton->setGeometry(24 + button.width() + gap, buttonTop, button.width(), button.height());
    setFixedSize(width, std::max(93, buttonTop + button.height() + 10));
    // Cancel is the default: an accidental Enter sends nothing.
    CancelButton->setDefault(true);
    CancelButton->setAutoDefault(true);
    OKButton->setAutoDefault(false);
    QObject::connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}
