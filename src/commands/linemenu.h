#pragma once

#include "lookup/weblookups.h"

class QAction;
class QMenu;

// The commands that read the focused line, as every log list's pop-up menu
// offers them, in one order and under one set of names: "Port Info"
// (PortInfo1), "Whois (Online)" (Whois1), "Advanced Info" (AdvancedInfo1), the
// port look-ups under "Advanced Port Info (Online)" (ProtoPortSite1 ...
// Callall1) and "IP Infos from project honey pot" (I1).
namespace Commands {

class LineCommands;

// Adds the items to `menu`, each calling its handler on `commands`, which
// must outlive the menu. `afterPortInfo`, when given, goes right after Port
// Info (the main window's DNS query).
void addLineCommandItems(QMenu *menu, const LineCommands &commands, const Lookup::SiteBases &sites,
                         QAction *afterPortInfo = nullptr);

} // namespace Commands
