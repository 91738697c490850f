// Every text a user can see in a window: its title, the captions of its visible controls (buttons,
// labels, group titles, list items, tabs, tool tips, target captions) and everything its menus
// hold, opened or not. Used by the panel suite and by the end-to-end suite to tell which
// language a window speaks.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "widgets/targetgauge.h"

namespace visibletexts {

// Japanese script: kana, CJK punctuation, ideographs, and the full-width and half-width forms.
inline bool HasJapanese(const QString& s) {
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) ||
            (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
            (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

struct Text {
    std::string where;
    QString text;
};

inline std::string Where(const QObject* o) {
    std::string s = o->metaObject()->className();
    if (!o->objectName().isEmpty()) s += " '" + o->objectName().toStdString() + "'";
    return s;
}

inline void MenuTexts(const QMenu* menu, std::vector<Text>& out) {
    out.push_back({Where(menu), menu->title()});
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu())
            MenuTexts(a->menu(), out);
        else
            out.push_back({Where(a), a->text()});
    }
}

inline std::vector<Text> Of(QWidget* root) {
    std::vector<Text> out;
    out.push_back({Where(root) + " title", root->windowTitle()});
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            for (const QAction* a : bar->actions())
                if (a->menu()) MenuTexts(a->menu(), out);
            continue;
        }
        if (!w->isVisible() || (w != root && w->isWindow())) continue;
        const std::string where = Where(w);
        if (!w->toolTip().isEmpty()) out.push_back({where + " tool tip", w->toolTip()});
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out.push_back({where, b->text()});
        if (auto* l = qobject_cast<QLabel*>(w)) out.push_back({where, l->text()});
        if (auto* g = qobject_cast<QGroupBox*>(w)) out.push_back({where, g->title()});
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                out.push_back({where + " item", c->itemText(i)});
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                out.push_back({where + " tab", t->tabText(i)});
        if (auto* g = dynamic_cast<TNX7_TargetGauge*>(w)) out.push_back({where, g->GetCaption()});
    }
    return out;
}

// The texts that still hold Japanese, one per line, for a failure message.
inline std::string Japanese(const std::vector<Text>& texts) {
    std::string s;
    for (const Text& t : texts)
        if (HasJapanese(t.text)) s += "\n  " + t.where + ": \"" + t.text.toStdString() + "\"";
    return s;
}

} // namespace visibletexts
