// The two-station test and the screenshots run this binary once per
// station: each run plays one script of a person at that station on the
// real program, from WinMain's start to the main window's close.
#pragma once

#include <string>

#define STATION_SCRIPT_ENV "VESK_STATION_SCRIPT"  // the script of this run; unset in a normal test run
#define STATION_MAIL_ENV "VESK_STATION_MAIL"      // the shared mail directory
#define STATION_SAVE_ENV "VESK_STATION_SAVE"      // a file the script may write (a saved message, a picture folder)
#define STATION_SUITE "Station"                   // the suite the script runs as

// A script queues the person's steps (driver.h); the last one closes the
// main window.
typedef void (*STATIONSCRIPT)(void);

// The scripts, by name.
void BobSetsUp(void);         // a new station: setup as bob
void AliceSends(void);        // a new station: setup as alice (a bad name first), send to bob and carol
void BobReads(void);          // bob's station: read, forward, save twice, delete
void TakeScreenshots(void);   // the main window and the Send and Read dialogs, as pictures
void PhotographEveryDialog(void);  // the main window and every dialog, as pictures
// The stop-signal runs: each says it is ready by creating the file
// StationSave() names, then waits for the parent's signal.
void WaitsIdle(void);         // the main window, nothing open
void WaitsInSend(void);       // the Send dialog open, a text typed
void TypesADraft(void);       // the Send dialog open, a message typed, until its draft is saved
void WaitsForALock(void);     // a line opened while another station holds the mailbox: the wait box

// Registers the script lpName as the one test of this run. False if there
// is no such script.
bool RegisterStationScript(const char *lpName);

// What the parent gave the run.
std::string StationMail(void);
std::string StationSave(void);
