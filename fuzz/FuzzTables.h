#pragma once
// The reply-key table a decoder reads (VexoraV7::sptJform), as the protocol
// object's vUseTable sets it, but each table built only once per run.

#include "JsonForm.h"
#include "VexoraV7.h"

#include <map>
#include <memory>

inline void vUseFuzzTable(ZELMARK::Fieldlink::JSONTAB tab) {
    using ZELMARK::Fieldlink::JsonForm;
    using ZELMARK::Fieldlink::JSONTAB;
    using ZELMARK::Fieldlink::VexoraV7;
    static std::map<JSONTAB, std::unique_ptr<JsonForm>> kept;
    if (VexoraV7::sptJform && VexoraV7::JsTabId == tab) return;
    if (VexoraV7::sptJform) kept[JSONTAB(VexoraV7::JsTabId)] = std::move(VexoraV7::sptJform);
    std::unique_ptr<JsonForm>& form = kept[tab];
    VexoraV7::sptJform = form ? std::move(form) : std::make_unique<JsonForm>(tab);
    VexoraV7::JsTabId = tab;
}
