// What the page must show, written here as the tests' own oracle.
export const helpText =
  'Arrow keys control viewpoint.\n' +
  'Press "w" to toggle wireframe mode.\n' +
  'Press "R" or "r" to increase or decrease rate of movement (respectively).\n';

export const endText = 'The viewer has ended (exit status 1).';
