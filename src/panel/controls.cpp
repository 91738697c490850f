#include "panel/controls.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "share/sharevarbase.h"

namespace zt7 {

QFont UiFont() {
    QFont f(QStringLiteral("Noto Sans CJK JP"));
    f.setPixelSize(11);
    return f;
}

QFont BoldFont(int pixelSize) {
    QFont f = UiFont();
    f.setPixelSize(pixelSize);
    f.setBold(true);
    return f;
}

QSize AtLeast(QWidget* w, QSize design) { return design.expandedTo(w->minimumSizeHint()); }

void FitHeight(QWidget* w, int designHeight) { w->setFixedHeight(AtLeast(w, {0, designHeight}).height()); }

void FitSize(QWidget* w, QSize design) { w->setFixedSize(AtLeast(w, design)); }

float RangeMap(float x, float inLo, float inHi, float outLo, float outHi) {
    const float in = inHi - inLo;
    if (!(std::fabs(in) >= 0.01f)) return outLo;
    return outLo + (x - inLo) * (outHi - outLo) / in;
}

bool FloorToInt(float v, int& out) {
    if (std::isnan(v)) return false;
    const float f = std::floor(v);
    if (f < -1.0e6f)
        out = -1000000;
    else if (f > 1.0e6f)
        out = 1000000;
    else
        out = static_cast<int>(f);
    return true;
}

int TruncToInt(float v) {
    if (std::isnan(v)) return 0;
    if (v < -1.0e6f) return -1000000;
    if (v > 1.0e6f) return 1000000;
    return static_cast<int>(v);
}

int32_t GetInt(TShareVarBase* v) { return v ? v->GetValueInt() : 0; }
float GetFloat(TShareVarBase* v) { return v ? v->GetValueFloat() : 0.0f; }
bool GetBool(TShareVarBase* v) { return v ? v->GetValueBool() : false; }
void SetInt(TShareVarBase* v, int32_t x) {
    if (v) v->SetValueInt(x);
}
void SetFloat(TShareVarBase* v, float x) {
    if (v) v->SetValueFloat(x);
}
void SetBool(TShareVarBase* v, bool x) {
    if (v) v->SetValueBool(x);
}
void SetBoolX(TShareVarBase* v, bool x) {
    if (v) v->SetValueBoolX(x);
}
void Increment(TShareVarBase* v) {
    if (!v) return;
    const uint32_t n = static_cast<uint32_t>(v->GetValueInt()) + 1u;
    v->SetValueInt(static_cast<int32_t>(n));
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), FGroup(new QButtonGroup(this)) {
    FGroup->setExclusive(false);  // lets the index return to −1 (nothing chosen)
    // The items share the box's height evenly, each at least as high as its font needs.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(5, 0, 4, 2);
    col->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setAutoExclusive(false);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        FGroup->addButton(b, i);
        FButtons.push_back(b);
        col->addWidget(b, 1);
    }
    QObject::connect(FGroup, &QButtonGroup::idClicked, this, [this](int id) {
        // A click on the chosen item keeps it chosen and changes nothing.
        if (id == FIndex) {
            FButtons[static_cast<size_t>(id)]->setChecked(true);
            return;
        }
        SetItemIndex(id);
    });
}

QString RadioGroup::ItemText(int i) const {
    if (i < 0 || i >= Count()) return {};
    return FButtons[static_cast<size_t>(i)]->text();
}

QRadioButton* RadioGroup::Button(int i) const {
    if (i < 0 || i >= Count()) return nullptr;
    return FButtons[static_cast<size_t>(i)];
}

void RadioGroup::SetItemIndex(int i) {
    if (i < -1) i = -1;
    if (i > Count() - 1) i = Count() - 1;
    if (i == FIndex) return;
    FIndex = i;
    for (int k = 0; k < Count(); ++k) FButtons[static_cast<size_t>(k)]->setChecked(k == i);
    if (OnClick) OnClick();
}

ColourPanel::ColourPanel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    SetColour(QColor(240, 240, 240));
}

void ColourPanel::SetColour(const QColor& c) {
    if (c == FColour) return;
    FColour = c;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
}

DropList::DropList(QWidget* parent) : QComboBox(parent) {
    setMaxVisibleItems(kVisibleItems);
    // A list that opens over its box ignores the item limit: drop it below the box instead.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

void DropList::showPopup() {
    FDropped = true;
    QComboBox::showPopup();
}

void DropList::hidePopup() {
    QComboBox::hidePopup();
    if (!FDropped || FCloseUpPending) return;
    // Qt closes the list first and makes the chosen item current afterwards, in the same event:
    // the close-up is reported once that has happened, and the list counts as open until then.
    FCloseUpPending = true;
    QTimer::singleShot(0, this, [this] {
        FCloseUpPending = false;
        FDropped = false;
        if (OnCloseUp) OnCloseUp();
    });
}

void GainSlider::PaintOption(QStyleOptionSlider& opt) const {
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks) opt.subControls |= QStyle::SC_SliderTickmarks;
    if (FillFromMax) {
        // The mirror image of the value on the opposite end: the thumb stays where it is and the
        // style fills from the other end.
        opt.upsideDown = !opt.upsideDown;
        opt.sliderPosition = opt.maximum + opt.minimum - opt.sliderPosition;
        opt.sliderValue = opt.maximum + opt.minimum - opt.sliderValue;
    }
}

QRect GainSlider::HandleRect() const {
    QStyleOptionSlider opt;
    PaintOption(opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void GainSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionSlider opt;
    PaintOption(opt);
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
}

}  // namespace zt7
