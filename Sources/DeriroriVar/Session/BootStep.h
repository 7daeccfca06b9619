#pragma once

// The steps of the session's one boot, in the order they run. Steps the session does itself
// are listed too, so a feature can follow them; a feature acts on the steps that name it.
enum class BootStep {
    VideoSource,        // open the chosen picture source
    SleepHold,          // the session holds the machine awake
    ScreenLog,          // one trace line about the screens
    RetireViewer,       // the session retires the old display agent
    BootTrace,          // "status slot4 boot" and "status boot via=<tag>"
    KeyLoad,            // start loading the saved model key (once)
    AccountToken,       // seed the account token
    ParentToken,        // give the parent record a pairing token, write it
    ParentFlow,         // rebuild the parent flow from the record
    ParentNote,         // the bound note
    ParentStore,        // store the record when the restore asks for it
    ParentClock,        // arm the 1 s parent clock
    ShortcutMigration,  // the session migrates and saves the shortcut table
    WireNetwork,        // the session sets every transport callback (the two below run inside)
    ModeBox,            //   refresh the mode card before the transport starts
    CameraConfig,       //   store the first camera configuration in the stream
    ParentRefresh,      // refresh the parent state
    ParentLink,         // publish the parent link
    SettingsTrace,      // "status boot canvas=…"
    RequestPermissions, // ask for the desk's permissions
    RefreshPermissions, // read them back
    SetupGuide,         // show the setup guide when it is due
    PermissionTrace,    // "status perm speech=… audio=… asr=…"
    KeyMonitor,         // the session installs the key monitor
    SamplePage,         // show the sample page
    AutoUSBConnect,     // schedule the automatic USB connect
};

