// Settings records for the settings tests: the defaults with named changes, and a
// text of every field so that a failed comparison shows all of them.
#pragma once
#include "settings/config_format.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

// A string literal with its zero bytes kept.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

struct FieldValue {
    const char* key;
    int value;
};
typedef std::vector<FieldValue> Changes;

// The field that a file key names.
inline int* FieldOf(PatchSettings* settings, const char* key)
{
    for (int i = 0; i < kSettingCount; i++) {
        if (strcmp(SettingKey(i), key) == 0)
            return SettingField(settings, i);
    }
    ADD_FAILURE() << "no setting is named " << key;
    static int unknown;
    return &unknown;
}

inline PatchSettings DefaultsWith(const Changes& changes)
{
    PatchSettings settings = DefaultSettings();
    for (size_t i = 0; i < changes.size(); i++)
        *FieldOf(&settings, changes[i].key) = changes[i].value;
    return settings;
}

// "enable 1, width 0, ..., dlrate 0"
inline std::string Describe(const PatchSettings& settings)
{
    PatchSettings copy = settings;
    std::string text;
    for (int i = 0; i < kSettingCount; i++) {
        char item[64];
        snprintf(item, sizeof item, "%s%s %d", i ? ", " : "", SettingKey(i), *SettingField(&copy, i));
        text += item;
    }
    return text;
}
