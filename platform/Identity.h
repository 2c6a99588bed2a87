#pragma once

// The program's name, version and maker as Qt knows them. The program and
// its command-line tools set the same identity, so that Qt's standard
// folders (the user's data folder among them) are the same for both.
void setCoreApplicationIdentity();
