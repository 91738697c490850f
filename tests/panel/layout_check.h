// Whether a window's visible controls fit the font they are drawn in: each control at least its
// minimum size, inside its parent's content area (below a group box's title), not on top of a
// sibling, and every caption wide and high enough for its text. Used by the panel suite on the
// offscreen platform and by the end-to-end suite on a real X server.
#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <sstream>
#include <string>
#include <vector>

#include "widgets/gaugexy.h"
#include "widgets/graph.h"
#include "widgets/graphitem.h"
#include "widgets/targetgauge.h"

namespace layoutcheck {

inline std::string Describe(const QWidget* w) {
    std::ostringstream s;
    s << w->metaObject()->className();
    if (!w->objectName().isEmpty()) s << " '" << w->objectName().toStdString() << "'";
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        s << " \"" << b->text().toStdString() << "\"";
    if (auto* l = qobject_cast<const QLabel*>(w)) s << " \"" << l->text().toStdString() << "\"";
    if (auto* g = qobject_cast<const QGroupBox*>(w)) s << " \"" << g->title().toStdString() << "\"";
    const QRect r = w->geometry();
    s << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return s.str();
}

inline std::string Size(const QSize& z) {
    return std::to_string(z.width()) + "x" + std::to_string(z.height());
}

// The controls the pages place: Qt's own inner parts (a tab bar's scroll arrows, the bars of a
// graph, a combo box's list) are left to Qt.
inline bool IsControl(const QWidget* w) {
    if (qobject_cast<const QToolButton*>(w) || qobject_cast<const QScrollBar*>(w)) return false;
    if (dynamic_cast<const TNX7_GraphItem*>(w)) return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QGroupBox*>(w) || dynamic_cast<const TNX7_Graph*>(w) ||
           dynamic_cast<const TNX7_GaugeXY*>(w) || dynamic_cast<const TNX7_TargetGauge*>(w);
}

// Labels showing a picture lie under or over the text by design.
inline bool IsPicture(const QWidget* w) {
    auto* l = qobject_cast<const QLabel*>(w);
    return l && !l->pixmap().isNull();
}

// What a control shows of itself: all of it, except a label without frame or background, which
// shows only its text (a full-width prompt may pass over a target that its text leaves free).
inline QRect Shown(const QWidget* w) {
    auto* l = qobject_cast<const QLabel*>(w);
    if (!l || l->frameShape() != QFrame::NoFrame || l->autoFillBackground() || !l->pixmap().isNull() ||
        l->text().isEmpty() || l->wordWrap())
        return w->geometry();
    const QFontMetrics fm(l->font());
    const QSize text(fm.horizontalAdvance(l->text()), fm.height());
    const QRect inside = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    return QStyle::alignedRect(l->layoutDirection(), l->alignment(), text, inside).translated(l->pos());
}

// Text of a caption and the width and height it needs, or false when the control has none.
inline bool CaptionNeed(const QWidget* w, QSize& need, QSize& room) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->wordWrap()) return false;
        const QFontMetrics fm(l->font());
        need = QSize(fm.horizontalAdvance(l->text()) + 2 * l->margin(), fm.height());
        room = l->contentsRect().size();
        return true;
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (b->text().isEmpty()) return false;
        // A button's size hint is its text and indicator with the style's margins.
        need = b->sizeHint();
        room = b->size();
        return true;
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty()) return false;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.lineWidth = 1;
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        const QFontMetrics fm(g->font());
        need = QSize(label.x() + fm.horizontalAdvance(g->title()), fm.height());
        room = QSize(g->width(), label.height());
        return true;
    }
    if (auto* t = dynamic_cast<const TNX7_TargetGauge*>(w)) {
        if (t->GetCaption().isEmpty()) return false;
        // Drawn centred across the whole target.
        const QFontMetrics fm(t->font());
        need = QSize(fm.horizontalAdvance(t->GetCaption()), fm.height());
        room = t->size();
        return true;
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        need = c->sizeHint(); // the longest item with the arrow
        room = c->size();
        return true;
    }
    return false;
}

inline void CheckOne(QWidget* w, std::vector<std::string>& faults) {
    const QSize size = w->size();
    const QSize hint = w->minimumSizeHint();
    const QSize least(std::max(hint.width(), w->minimumWidth()),
                      std::max(hint.height(), w->minimumHeight()));
    if (size.height() < least.height() || size.width() < least.width())
        faults.push_back(Describe(w) + ": squashed below its minimum " + Size(least));

    if (QWidget* p = w->parentWidget(); p && !w->isWindow()) {
        const QRect inside = p->contentsRect();
        if (!inside.contains(w->geometry()))
            faults.push_back(Describe(w) + ": outside its parent's content area " +
                             std::to_string(inside.x()) + "," + std::to_string(inside.y()) + " " +
                             Size(inside.size()) + " (" + p->metaObject()->className() + ")");
    }

    QSize need, room;
    if (CaptionNeed(w, need, room) &&
        (need.width() > room.width() || need.height() > room.height()))
        faults.push_back(Describe(w) + ": caption needs " + Size(need) + " but has " + Size(room));
}

// Every fault among the visible controls under root (root's own tab bar and menu bar included).
inline std::vector<std::string> Faults(QWidget* root) {
    std::vector<std::string> faults;
    std::vector<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow()) continue;
        if (auto* bar = qobject_cast<QTabBar*>(w)) {
            if (bar->sizeHint().width() > bar->width())
                faults.push_back(Describe(w) + ": tabs need " +
                                 std::to_string(bar->sizeHint().width()) + " px");
            continue;
        }
        if (auto* menu = qobject_cast<QMenuBar*>(w)) {
            if (menu->sizeHint().width() > menu->width())
                faults.push_back(Describe(w) + ": menus need " +
                                 std::to_string(menu->sizeHint().width()) + " px");
            continue;
        }
        if (!IsControl(w)) continue;
        CheckOne(w, faults);
        controls.push_back(w);
    }
    // Siblings never share pixels (pictures aside).
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->parentWidget() != b->parentWidget() || IsPicture(a) || IsPicture(b)) continue;
            if (Shown(a).intersects(Shown(b)))
                faults.push_back(Describe(a) + " overlaps " + Describe(b));
        }
    return faults;
}

inline std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += "\n  " + l;
    return s;
}

} // namespace layoutcheck
