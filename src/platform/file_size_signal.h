#pragma once
// A file-size limit (ulimit -f) must not end the tool: with SIGXFSZ ignored, a
// write past the limit fails with EFBIG and the log reports it like a full disk.

// Called once at start-up, before anything is written.
void ignore_file_size_signal();
