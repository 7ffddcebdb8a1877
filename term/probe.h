/*
 * Declares the probe that detects ANSI support and, on Auto, the character set.
 */
#pragma once
void ProbeTerminal();
