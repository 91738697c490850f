#include "panel/language.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <cctype>
#include <cstdio>
#include <cstdlib>

const char kPanelCatalogue[] = ":/i18n/zt7_panel_en.qm";

bool ParsePanelLanguage(const std::string& name, PanelLanguage& out) {
    // The language code is what comes before a territory or an encoding.
    std::string code;
    for (char c : name) {
        if (c == '_' || c == '-' || c == '.' || c == '@') break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (code == "ja") {
        out = PanelLanguage::Japanese;
        return true;
    }
    if (code == "en") {
        out = PanelLanguage::English;
        return true;
    }
    return false;
}

PanelLanguage ChoosePanelLanguage(const std::string& option, const char* env,
                                  std::string& warning) {
    warning.clear();
    PanelLanguage language = PanelLanguage::Japanese;
    if (!option.empty()) {
        if (ParsePanelLanguage(option, language)) return language;
        return PanelLanguage::Japanese;
    }
    if (env && *env && !ParsePanelLanguage(env, language)) {
        warning =
            std::string("ZT7_LANG=") + env + " is not a language of the panel (en or ja): using ja";
        return PanelLanguage::Japanese;
    }
    return language;
}

bool UsePanelLanguage(PanelLanguage language) {
    static QTranslator* translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (language == PanelLanguage::Japanese) return true;
    auto* t = new QTranslator;
    if (!t->load(QString::fromLatin1(kPanelCatalogue))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

void ApplyPanelLanguage(const std::string& option) {
    std::string warning;
    const PanelLanguage language = ChoosePanelLanguage(option, std::getenv("ZT7_LANG"), warning);
    if (!warning.empty()) std::fprintf(stderr, "ZT7_Control_En: %s\n", warning.c_str());
    if (!UsePanelLanguage(language))
        std::fprintf(
            stderr,
            "ZT7_Control_En: the English texts are missing from this build (%s): using ja\n",
            kPanelCatalogue);
}
