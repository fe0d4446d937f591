// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "settings/Settings.h"

// One key of the INI file of type T: its default, the field of the record that holds it and the
// correction a value gets on reading. Reading, writing and the defaults are all made from the table
// of these (settingsKeys()), so a key is spelled once.
template <typename T>
struct SettingsKeyOf {
    T defaultValue{};
    std::function<T&(Settings&)> field;
    // Applied to every value read (the default included), with the fields of earlier keys already
    // read; null for none.
    T (*correct)(T value, const Settings& read, ScreenSize screen) = nullptr;
    // The correction is also applied to the record before writing; it then gets an empty screen.
    bool correctOnWrite = false;
    // A missing key leaves the field as it was instead of giving the default.
    bool missingKeepsField = false;
};

struct SettingsKey {
    std::string section;
    std::string name;
    std::variant<SettingsKeyOf<int>, SettingsKeyOf<bool>, SettingsKeyOf<std::string>, SettingsKeyOf<Priority>> value;
};

// Every key in the order of a newly written file.
const std::vector<SettingsKey>& settingsKeys();

// The record with every key at its default, as a first start without a file has it.
const Settings& settingsDefaults();
