// What the platform does for a program before its main routine runs.
#pragma once

// Makes a failed write fail rather than end the process, as it does on
// Windows, where a console program that writes to a closed pipe or a full
// device gets an error and goes on. Linux: a write to a pipe whose reader has
// gone and a write past the file size limit return their errors (EPIPE,
// EFBIG) instead of raising SIGPIPE and SIGXFSZ. Windows: nothing to do.
void PrepareProcessAtStartUp();
