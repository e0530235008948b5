# The client's folders, from the floor up, and the folders each one may include ("hv_client/<folder>/").
# Includes run one way only: a folder includes nothing of a folder above it, so any folder can be read,
# tested and changed with only what lies below it. The check `hv_client_folders` (cmake/client_folders.cmake)
# fails when a file outside tests/ includes a folder its row does not name, when a folder has no row,
# or when the rows themselves would let two folders reach each other. A new include of a lower folder
# is one more name in the row; a row that would need a higher folder means a concept sits on the wrong
# floor.

# gpu/: the GPU layer over OpenGL 4.5 (instance, device, buffers, textures, pipelines, passes,
# timestamps, read-back). It knows no game shader.
hv_client_folder(gpu)
# ui/: the interface kit: the UI context, widgets and their identity, layout, the theme, the text
# table, distance-field text, sprites and pictures.
hv_client_folder(ui)
# camera/: the match camera rig (chase, cockpit and detached views), the origin every match draw,
# the HUD, the audio and the teaser place things from, and the look-at and pose rotations.
hv_client_folder(camera)
# platform/: the layers over the system: config and data folders, the log, channels, child
# processes, opening addresses, the window shell interface with its SDL window and key names, and
# the controller back end over SDL.
hv_client_folder(platform gpu)
# shot/: pictures outside the window: the GPU instance and back-end choice, the headless device,
# texture read-back, the bug report's frame capture, shrinking and PNG files.
hv_client_folder(shot gpu)
# mesh/: mesh definitions and the mesh catalog, procedural meshes, binary glTF models, ship and sky
# packs, pack textures, rig files, colour-grade tables, data and mods folder lookup and live reload.
hv_client_folder(mesh ui)
# mesh_edit/: the ship editor's hull document and its previews.
hv_client_folder(mesh_edit mesh)
# input/: the input profile and its validation, the input state and control evaluation, the game
# controllers' devices.
hv_client_folder(input platform)
# profile/: what the player keeps between runs: settings, music settings, the pilot profile and the
# session identity.
hv_client_folder(profile platform)
# services/: the online services: the HTTP agent, request jobs, the match service, the server
# directory and quick pick, lessons and the news feed.
hv_client_folder(services platform)
# session/: the match session: joining, the link to a server or a local match, snapshots, prediction
# and the session's requests. It knows no screen.
hv_client_folder(session mesh platform profile services ui)
# render/: the renderer: pipelines, the frame's passes, shadows, PBR models, the sky, terrain and the
# screen effects.
hv_client_folder(render gpu mesh platform ui)
# diag/: bug reports and after-match feedback (the report, redaction, delivery and the local save),
# flight telemetry and the frame-time report.
hv_client_folder(diag gpu platform render services shot ui)
# packs/: the game-file packs: the manifest, the per-user cache, the pack service and the download
# job.
hv_client_folder(packs mesh platform services)
# editor_ui/: the ship and map editors: their state, frames, side panels, sections and saving.
hv_client_folder(editor_ui mesh mesh_edit platform ui)
# teaser/: the teaser script and its playback: the formation's flight and the camera shots.
hv_client_folder(teaser camera)
# hud/: the cockpit HUD: the cockpit set and instruments, gauges, scope, markers, labels, the kill
# feed, chat and the instructor and pupil overlays.
hv_client_folder(hud camera input mesh platform render session ui)
# scoreboard/: the scoreboard overlay.
hv_client_folder(scoreboard hud session ui)
# audio/: the audio director: sound cues, ducking, engine loops, ambience, warning tones, music
# players and the announcer.
hv_client_folder(audio hud platform profile session)
# game/: the match view: the `Game` with its update and draw list, the world's visuals, the local
# match, the autopilot, the pilot's keys and the audio director's view of the match.
hv_client_folder(game audio camera diag hud input mesh platform render session teaser ui)
# menu/: the menu controller and its screens, with the game-file download screen.
hv_client_folder(menu audio editor_ui input mesh packs platform profile services session ui)
# app/: the program: options, start-up, the App, window events, pacing, graphics bring-up, the frame
# driver, map changes and the jobs the shell runs. It reaches the tool modes above it only through
# app/tool_modes.hpp.
hv_client_folder(app audio camera diag game gpu hud input menu mesh platform profile render scoreboard services
                 session shot teaser ui)
# capture/: the screenshot tool mode: staging, one frame drawn without a window with its interface
# layer, the menu's backdrop pictures, and the tool modes' options.
hv_client_folder(capture app camera game hud menu mesh platform render scoreboard services session shot ui)
# demo/: the demo recorder and its tool modes: capture scripts, the shot director, the recorder, the
# video encoder pipe, the manifest, the lead-in scan and the audio mix.
hv_client_folder(demo app audio camera capture game hud mesh platform profile render session shot)
