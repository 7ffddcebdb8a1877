/*
 * Defines the one shared record that the header only declares extern.
 */
#include "dropfile/caller_record.h"

CallerRecord caller;
