// Where the window and its tool windows keep their settings.
#pragma once

constexpr const char *SettingsOrganization = "Brantel";
constexpr const char *SettingsApplication = "TM8215C_UpperComputer";
