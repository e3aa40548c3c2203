// What the page must show, written here as the tests' own oracle.
export const helpText =
  'Arrow keys control viewpoint.\n' +
  'Press "w" to toggle wireframe mode.\n' +
  'Press "R" or "r" to increase or decrease rate of movement (respectively).\n';

export const endText = 'Esc ended the viewer, as it is meant to (exit status 1).';

// The page's eight buttons by the viewer's names for their keys: the text
// each shows (none for an arrow, drawn), and its accessible name, which
// begins with that text (an arrow's with the arrow's name), so that a
// learner who says "click R" reaches it.
export const buttons = {
  R: { shows: 'R', name: 'R, larger step' },
  Up: { shows: '', name: 'Up arrow, turn up' },
  r: { shows: 'r', name: 'r, smaller step' },
  Left: { shows: '', name: 'Left arrow, turn left' },
  w: { shows: 'w', name: 'w, wireframe' },
  Right: { shows: '', name: 'Right arrow, turn right' },
  Down: { shows: '', name: 'Down arrow, turn down' },
  Esc: { shows: 'Esc', name: 'Esc, quit' },
};
