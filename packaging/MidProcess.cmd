#!/bin/sh
# The site's own batch file, run by Morvane with /bin/sh in its folder between the
# backup and the restore, while the database is shut down.
# Its output is shown in the window's report area and logged line by line at level
# 200; a non-zero exit status is logged at level 5 and kept in the run report. The
# job settings may give it arguments after its name. Replace the line below with the
# site's commands.
echo "MidProcess.cmd: rien à faire"
