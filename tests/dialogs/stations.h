// The two-station test runs this binary once per station; these name the
// script a run plays and where its station keeps its files.
#pragma once

#define STATION_SCRIPT_ENV "VESK_STATION_SCRIPT"  // the script of this run; unset in a normal test run
#define STATION_MAIL_ENV "VESK_STATION_MAIL"      // the shared mail directory
#define STATION_SAVE_ENV "VESK_STATION_SAVE"      // where the reading station saves a message
#define STATION_SUITE "Station"                   // the suite the script runs as

// Registers the script lpName as the one test of this run.
void RegisterStationScript(const char *lpName);
