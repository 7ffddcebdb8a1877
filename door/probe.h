#pragma once
void ProbeTerminal();
