// A shared object for the stand-in NJOY to map (the content tests preload it), as NJOY2016's
// executable maps libnjoy.so: replacing it changes NJOY's identity.
extern "C" int njdeck_stand_in_extra() { return 1; }
