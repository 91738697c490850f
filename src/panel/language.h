// The language of the panel's texts: the Japanese texts as written in the sources (the default),
// or English from the catalogue compiled into the program.
#pragma once

#include <string>

enum class PanelLanguage { Japanese, English };

// "ja" or "en", in any letter case, optionally with a territory or encoding ("en_GB.UTF-8",
// "ja-JP"). false for anything else.
bool ParsePanelLanguage(const std::string& name, PanelLanguage& out);

// The language to use: --lang when given (already checked by the option parser), else ZT7_LANG
// when set and not empty, else Japanese. An unknown ZT7_LANG is not fatal: `warning` says so and
// Japanese is used.
PanelLanguage ChoosePanelLanguage(const std::string& option, const char* env, std::string& warning);

// Makes the texts of widgets created from now on use the language: installs the English
// catalogue in the running application, or removes it. false when the catalogue cannot be
// loaded (the texts stay Japanese).
bool UsePanelLanguage(PanelLanguage language);

// At the panel's start, with the application running: the language of --lang (given as
// `option`) or ZT7_LANG, put to use; what goes wrong is said on stderr and leaves Japanese.
void ApplyPanelLanguage(const std::string& option);

// Where the catalogue lives inside the program.
extern const char kPanelCatalogue[];
